/*
 * Computes how strongly each sample element slows the beam ion and tabulates it over energy.
 * createSPTArray drives the work: it loads the coefficient files into one table shared by the
 * functions here, then adds electronic and nuclear stopping on an even grid for each present
 * element and derives the slopes. Electronic stopping starts from a proton curve, which is scaled
 * by an effective charge for helium and heavier ions. readSCOEF must run before the stopping
 * functions are called, since the table holds zeros until then.
 */
#include "pixe/lib/pixe_stopping.hpp"

#include <array>
#include <cmath>

#include "pixe/lib/pixe_databases.hpp"

namespace vyk::tovax {

namespace {

// Rows 0..93, columns 0..54; rows 1..92 the elements, row 93 the two grids.
std::array<std::array<float, 55>, 94> SCoefTable{};

[[noreturn]] void bad_scoef(const std::string& file) {
    pixe_error("\nERROR: stopping coefficient file '" + file + "' must hold 93 rows of numbers\n");
}

// Fills `count` columns of rows 1 to 93, starting at first_column, so the two files end up side by
// side in columns 1..16 and 17..54. Row 0 and column 0 stay unused, which lets Z index the rows
// directly.
void read_rows(const std::string& file, int first_column, int count) {
    WordFile in(file, "\ncannot open '" + file + "' for read\n");
    in.skip_lines(2);
    std::string w;
    for (std::size_t r = 1; r <= 93; ++r)
        for (int k = 0; k < count; ++k) {
            double v = 0.0;
            if (!in.next(w) || !word_to_double(w, v)) bad_scoef(file);
            SCoefTable[r][std::size_t(first_column + k)] = float(v);
        }
}

// Linear lookup in one of the grids of row 93 (columns g0 .. g0 + n - 1) of the values of
// row `row` in the same columns.
float grid_lookup(int row, int g0, int n, float x) {
    const auto& g = SCoefTable[93];
    const auto& t = SCoefTable[std::size_t(row)];
    // k starts at the last interval and moves to the one that ends at the first inner grid point
    // not below x. On a grid 0, 1, 2, 3 the value 1.5 uses the interval 1..2. Values outside the
    // grid are extrapolated from the first or last interval. Neighbouring grid points must differ,
    // or the division fails.
    int k = n - 2;
    for (int i = 1; i <= n - 2; ++i)
        if (g[std::size_t(g0 + i)] >= x) {
            k = i - 1;
            break;
        }
    const auto a = std::size_t(g0 + k), b = a + 1;
    return t[a] + (t[b] - t[a]) * (x - g[a]) / (g[b] - g[a]);
}

float proton_middle(const std::array<float, 55>& c, float v) {
    const float slow = c[9] * std::pow(v, c[10]) + c[11] * std::pow(v, c[12]);
    const float shigh = c[13] * std::pow(v, -c[14]) * std::log(c[15] / v + c[16] * v);
    // The smaller term dominates this combination: 10 and 1000 give about 9.9. It blends the
    // low-energy and high-energy fits without a jump.
    return slow * shigh / (slow + shigh);
}

void check_z(int z, const char* which) {
    if (z < 1 || z > 92)
        pixe_error(std::string("\nError: ") + which + " must be between 1 and 92 (" + std::to_string(z) + ")\n");
}

}  // namespace

void readSCOEF(const std::string& file_a, const std::string& file_b) {
    read_rows(file_a, 1, 16);
    read_rows(file_b, 17, 38);
}

// Picks one of three energy ranges, split at 10 and 10000 keV/u. z2 is not checked here and must
// lie in 1..92.
float elementStopping(int z2, float v) {
    const auto& c = SCoefTable[std::size_t(z2)];
    if (v > 10000.0f) {
        const float x = std::log(v) / v;
        return c[17] + c[18] * x + c[19] * x * x + c[20] / x;
    }
    if (v > 10.0f) return proton_middle(c, v);
    // The power law equals 1 at v = 10, so it joins the middle range without a step.
    if (v > 0.0f) return proton_middle(c, 10.0f) * std::pow(v / 10.0f, z2 < 7 ? 0.35f : 0.45f);
    return 0.0f;
}

void electronicStopping(int z1, int z2, double m1_in, const double* energies, int count, double* results) {
    check_z(z1, "Z1");
    check_z(z2, "Z2");
    if (count < 1) pixe_error("\nError: I need at least one energy  \n");
    const float m1 = m1_in >= 1.0 ? float(m1_in) : SCoefTable[std::size_t(z1)][3];
    const float vf = SCoefTable[std::size_t(z2)][7];
    const float fz1 = float(z1);
    const float v1 = std::max(0.13f * std::pow(fz1, 0.6667f), 1.0f);
    // The inner max keeps the root real when vf is large compared with v1.
    const float w = v1 + std::sqrt(std::max(0.0f, v1 * v1 - 0.8f * vf * vf));
    // Energy per mass unit from which the low-velocity power law of the heavy-ion branch starts.
    // v1 is at least 1, so e_min is at least 6.25 and can be divided by.
    const float e_min = 6.25f * w * w;
    const float e_minc = std::min(e_min, 9999.0f);
    float pw = 0.47f;
    // Lithium is tested first, so it gets 0.55 even in the light targets that give other ions
    // 0.375.
    if (z1 == 3)
        pw = 0.55f;
    else if (z2 < 7 || (z1 < 18 && (z2 == 14 || z2 == 32)))
        pw = 0.375f;
    for (int i = 0; i < count; ++i) {
        const float v = float(energies[i]) / m1;
        float s = 0.0f;
        if (z1 == 1) {
            s = elementStopping(z2, v);
        } else if (z1 == 2) {
            // Below 1 keV/u the stopping is taken at 1 and scaled by sqrt(v) further down: v =
            // 0.25 gives half the value at 1, and v = 0 gives 0.
            const float h = std::max(v, 1.0f);
            const float b = std::log(h);
            const float a = 0.2865f + 0.1266f * b - 0.001429f * b * b + 0.02402f * b * b * b -
                            0.01135f * b * b * b * b + 0.001475f * b * b * b * b * b;
            const float t = 1.0f + (0.007f + 0.00005f * float(z2)) * std::exp(-(7.6f - b) * (7.6f - b));
            // 4 is the square of helium's atomic number, and 1 - exp(-a) is the share of it that
            // acts as effective charge.
            s = 4.0f * (1.0f - std::exp(-std::min(a, 30.0f))) * t * t * elementStopping(z2, h);
            if (v < 1.0f) s *= std::sqrt(v);
        } else {
            // vv is the ion velocity in units of vf; 25 keV/u corresponds to one Bohr velocity.
            // The two forms for vr meet at vv = 1, where both give 1.2 vf: 1 + 0.2, and 0.75 (1 +
            // 2/3 - 1/15).
            const float vv = std::sqrt(v / 25.0f) / vf;
            const float vr = vv >= 1.0f ? vv * vf * (1.0f + 0.2f / (vv * vv))
                                        : 0.75f * vf * (1.0f + (2.0f / 3.0f) * vv * vv - vv * vv * vv * vv / 15.0f);
            const float z23 = std::pow(fz1, 0.6667f);
            const float yr = std::max(0.13f, std::max(vr, 1.0f) / z23);
            const float qq = -0.803f * std::pow(yr, 0.3f) + 1.3167f * std::pow(yr, 0.6f) + 0.38157f * yr +
                             0.008983f * yr * yr;
            // Keeps the ionised fraction q within 0..1 before it is used for the grid lookup.
            const float q = qq > 50.0f ? 1.0f : (qq <= 0.0f ? 0.0f : 1.0f - std::exp(-qq));
            const float lambda = grid_lookup(z1, 22, 18, q) / std::pow(fz1, 0.33333f);
            const float x = 2.084418968212611f * lambda * vf;
            const float zeta0 = q + 0.5f * (1.0f - q) * std::log(1.0f + x * x) / (vf * vf);
            // The logarithm is minus infinity at v = 0, the first point of the energy grid; the
            // max turns that into 0.
            const float lv = std::max(0.0f, std::log(v));
            const float zeta = zeta0 * (1.0f + (0.08f + 0.0015f * float(z2)) / (fz1 * fz1) *
                                                   std::exp(-(7.6f - lv) * (7.6f - lv)));
            const float zz = fz1 * zeta;
            // True when neither lower limit fixed yr. Otherwise the ion is too slow for the
            // formula, and the proton stopping at e_min is scaled down by a power of v / e_min,
            // reaching 0 at v = 0.
            if (yr > std::max(0.13f, 1.0f / z23))
                s = elementStopping(z2, v) * zz * zz * grid_lookup(z2, 41, 14, std::min(v, 9999.0f));
            else
                s = elementStopping(z2, e_min) * zz * zz * grid_lookup(z2, 41, 14, e_minc) *
                    std::pow(v / e_min, pw);
        }
        results[i] = double(s);
    }
}

double nuclearStopping(int z1, int z2, double m1, double m2, const double* energies, int count, double* results) {
    if (m1 < 1.0) m1 = SCoefTable[std::size_t(z1)][3];
    if (m2 < 1.0) m2 = SCoefTable[std::size_t(z2)][3];
    const double zz = std::pow(double(z1), 0.23) + std::pow(double(z2), 0.23);
    double largest = 0.0;
    for (int i = 0; i < count; ++i) {
        const double eps = 32.53 * m2 * energies[i] / (double(z1) * double(z2) * (m1 + m2) * zz);
        double sn = 0.0;
        // For eps = 0, at the first grid point, both branches are skipped and sn stays 0; the
        // formula would give 0 / 0.
        if (eps >= 30.0)
            sn = std::log(eps) / (2.0 * eps);
        else if (eps != 0.0)
            sn = 0.5 * std::log(1.0 + 1.1383 * eps) / (eps + 0.01321 * std::pow(eps, 0.21226) + 0.19593 * std::sqrt(eps));
        results[i] = 8.462 * double(z1) * double(z2) * m1 * sn / ((m1 + m2) * zz);
        largest = std::max(largest, results[i]);
    }
    return largest;
}

void createSPTArray(const std::string& data_folder, const ExpParams& exp, int max_z,
                    const std::vector<std::int32_t>& present, double dE, std::vector<SptRecord>& out) {
    readSCOEF(data_folder + "SCOEF.95A", data_folder + "SCOEF.95B");
    allocate_or_fail(out, std::size_t(max_z) + 1, "\n Error allocating memory (SPTArray)\n");
    const double e0 = exp.KEV;
    // One point has no slope: a beam energy that is not above 0 is refused.
    if (!(e0 > 0.0) || !(dE > 0.0))
        pixe_error("\nERROR: the beam energy and the ion mass number must be above 0\n");
    for (int z = 1; z <= max_z; ++z) {
        // Elements not in the sample keep an empty record with dE = 0, so table_stopping must not
        // be called on them.
        if (present[std::size_t(z)] == 0) continue;
        SptRecord& t = out[std::size_t(z)];
        t.Emax = 1.1 * e0;
        t.dE = dE;
        // Rounding up makes the grid reach at least 1.1 times the beam energy: 1000 keV with steps
        // of 3 gives 367 steps, 368 points and a last point at 1101. There are at least two
        // points, which the slopes below need.
        const double n = std::ceil(1.1 * e0 * (1.0 / dE));
        t.N = int(n) + 1;
        const auto N = std::size_t(t.N);
        const std::string zs = std::to_string(z);
        allocate_or_fail(t.E, N, ("\n Error allocating memory (SPTArray[" + zs + "].E)\n").c_str());
        allocate_or_fail(t.S, N, ("\n Error allocating memory (SPTArray[" + zs + "].S)\n").c_str());
        allocate_or_fail(t.dSdE, N, ("\n Error allocating memory (SPTArray[" + zs + "].dSdE)\n").c_str());
        std::vector<double> nuc;
        allocate_or_fail(nuc, N, "\n Error allocating memory (nucSP)\n");
        for (std::size_t j = 0; j < N; ++j) t.E[j] = double(j) * dE;
        electronicStopping(exp.ion_z, z, exp.ion_stopping_mass, t.E.data(), t.N, t.S.data());
        // The mass -1.0 is below 1, so nuclearStopping takes the target's mass from the
        // coefficient table.
        nuclearStopping(exp.ion_z, z, exp.ion_stopping_mass, -1.0, t.E.data(), t.N, nuc.data());
        t.Smax = 0.0;
        for (std::size_t j = 0; j < N; ++j) {
            // Both parts are in eV; the factor 0.001 brings the table to keV.
            t.S[j] = (t.S[j] + nuc[j]) * 0.001;
            t.Smax = std::max(t.Smax, t.S[j]);
        }
        for (std::size_t j = 0; j + 1 < N; ++j) t.dSdE[j] = (t.S[j + 1] - t.S[j]) / (t.E[j + 1] - t.E[j]);
        // The last point has no successor and repeats the slope before it, so table_stopping
        // continues in a straight line past the end.
        t.dSdE[N - 1] = t.dSdE[N - 2];
    }
}

}  // namespace vyk::tovax
