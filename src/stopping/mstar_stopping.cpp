/*
 * Computes the electronic stopping of ions from Z 2 to 18 by scaling tabulated helium stopping.
 * The helium value is read from a cubic spline at the energy of equal velocity, then multiplied by
 * a fitted ratio and by the square of the ion charge relative to helium. The database is loaded on
 * first use, and the spline is kept in the shared mstar state until another target is asked for,
 * so neighbouring calls for one target are cheap. The table-point function at the end supplies the
 * program's units and turns to the ZBL2000 stopping when any step reports an error code.
 */
#include "stopping/mstar_stopping.hpp"

#include <algorithm>
#include <cmath>

#include "model/model_codes.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

MstarState mstar;

// Drops the loaded database, the spline and the remembered compound together, so no cached part
// can outlive the data it came from. The database file name returns to its default as well.
void reset_mstar() { mstar = MstarState(); }

namespace {

// A constant that the ratio fits give in single precision, used in double arithmetic.
constexpr double sp(float v) { return static_cast<double>(v); }

// Sets the meaning of the fit parameter b: where x equals b, t to the power f is ln 2, and 1 -
// exp(-ln 2) is one half.
constexpr double ln2 = 0.6931471805599453;

// Effective Z2 of the compounds of the MSTAR numbering.
struct CompoundZ2 {
    // Target numbers from 99 up are looked up here; smaller ones are atomic numbers and serve as
    // Z2 directly.
    int id;
    float z2;
};
constexpr CompoundZ2 compound_table[49] = {
    {99, 5.942618f},   {101, 5.61291f},   {103, 5.905021f},  {104, 7.372747f},  {106, 10.646255f},
    {111, 8.7328f},    {119, 9.247112f},  {120, 10.628862f}, {126, 7.313059f},  {130, 14.646751f},
    {134, 7.454168f},  {138, 7.13162f},   {139, 7.463094f},  {141, 54.023098f}, {155, 5.281445f},
    {160, 7.347248f},  {169, 10.322468f}, {179, 6.35993f},   {185, 7.39449f},   {189, 6.822535f},
    {191, 6.461884f},  {197, 4.74347f},   {200, 6.776222f},  {201, 7.129601f},  {202, 7.095221f},
    {203, 6.964475f},  {204, 7.01065f},   {209, 5.916677f},  {213, 5.256975f},  {215, 35.808853f},
    {216, 5.575f},     {219, 6.100061f},  {221, 5.281445f},  {222, 6.456261f},  {223, 6.236538f},
    {225, 5.281445f},  {226, 5.61291f},   {227, 8.279451f},  {232, 11.99796f},  {238, 5.085725f},
    {245, 10.80461f},  {252, 46.558334f}, {255, 5.664495f},  {263, 6.339387f},  {264, 6.108394f},
    {266, 5.56245f},   {276, 7.216742f},  {277, 7.216742f},  {906, 6.0f},
};

// Chooses between the gas and the condensed fits for the automatic modes. Numbers below 99 are
// elements, the others compound ids.
bool gaseous_target(int target) {
    switch (target) {
        case 1: case 2: case 7: case 8: case 10: case 18: case 36: case 54:
        case 101: case 104: case 134: case 155: case 197: case 238: case 263: case 264: case 277:
            return true;
        default:
            return false;
    }
}

// Per-ion gas parameters A, B, C of mode h.
struct GasIon {
    // Ions 12 to 15 have no entry, so mode h reports code 4 for them and an automatic choice goes
    // back to mode g.
    int z1;
    float a, b, c;
};
constexpr GasIon gas_ions[12] = {
    {3, 0.59251f, -0.71211f, 1.91956f},  {4, 0.3503f, -0.28291f, 2.92675f},
    {5, 0.32192f, -0.13151f, 2.97854f},  {6, 0.27061f, -0.01952f, 2.80761f},
    {7, 0.21054f, 0.01528f, 3.99705f},   {8, 0.16969f, 0.1075f, 3.75755f},
    {9, 0.12192f, 0.08955f, 3.59459f},   {10, 0.09358f, 0.08692f, 3.39734f},
    {11, 0.06353f, 0.21303f, 4.29082f},  {16, 0.05698f, 0.34491f, 3.01333f},
    {17, 0.05163f, 0.37948f, 2.81286f},  {18, 0.048f, 0.38887f, 2.84076f},
};

// The error function in the rational approximation of the heavy-element correction.
double erf_approx(double w) {
    const double sign = w < 0.0 ? -1.0 : 1.0;
    // Beyond 5 the function equals 1 to far better than the accuracy of the fit.
    if (std::fabs(w) > 5.0) return sign;
    // The polynomial holds for non-negative arguments; the sign is put back at the end because the
    // function is odd. At w = 0, v is 1 and the coefficients add up to 1, so the result is 0
    // within rounding.
    const double v = 1.0 / (1.0 + sp(0.3275911f) * std::fabs(w));
    const double poly = sp(0.2548296f) * v + sp(-0.28449672f) * v * v +
                        v * v * v * (sp(1.4214138f) + v * (sp(-1.4531521f) + sp(1.0614054f) * v));
    return sign * (1.0 - poly * std::exp(-w * w));
}

std::string pad80(std::string s) {
    s.resize(80, ' ');
    return s;
}

// Reads the database file into mstar; returns the code (0 when loaded).
int load_database() {
    // The file holds the energy grid first, then for each target a header line and one value per
    // grid energy. Everything is collected in local vectors and handed to mstar at the very end,
    // so a failed read leaves the state as it was.
    TextReader in;
    if (!in.open(mstar.database_file)) return 11;

    std::vector<double> energies;
    std::vector<int> ids;
    std::vector<std::string> comments;
    std::vector<std::vector<double>> values;

    auto grid_ok = [&] {
        // The spline divides by differences of neighbouring energies, so they must rise strictly.
        // The negated comparison also rejects values that are not numbers.
        if (energies.size() < 4) return false;
        for (std::size_t i = 1; i < energies.size(); ++i)
            if (!(energies[i] > energies[i - 1])) return false;
        return true;
    };

    std::string line;
    for (;;) {
        const int st = in.read_record(line, 120);
        if (st == io_end) break;
        if (st != io_ok) return 12;
        for (char& ch : line)
            if (ch == '\t') ch = ' ';
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;  // blank
        if (line[first] == '#') continue;          // comment
        // The line type follows from punctuation alone: two apostrophes around the comment mark a
        // header, exactly one decimal point and no apostrophe a number. A comment may therefore
        // contain points, but a value written without one, such as 12, is refused with code 15.
        const long apostrophes = std::count(line.begin(), line.end(), '\'');
        const long points = std::count(line.begin(), line.end(), '.');
        if (apostrophes == 2) {
            // Target header: the grid must be complete and the previous target full.
            if (!grid_ok()) return 15;
            if (!values.empty() && values.back().size() != energies.size()) return 15;
            if (ids.size() >= static_cast<std::size_t>(mstar_max_targets)) return 13;
            const std::size_t q1 = line.find('\'');
            const std::size_t q2 = line.find('\'', q1 + 1);
            int id = 0;
            // The target number stands in front of the first apostrophe. It must be positive
            // because 0 marks an empty cache elsewhere.
            if (read_list_str(std::string_view(line).substr(0, q1), id) != io_ok) return 12;
            if (id <= 0) return 15;
            ids.push_back(id);
            comments.push_back(pad80(line.substr(q1 + 1, q2 - q1 - 1)));
            values.emplace_back();
        } else if (apostrophes == 0 && points == 1) {
            double v = 0.0;
            if (read_list_str(line, v) != io_ok) return 12;
            // Written as a negation so that a value that is not a number fails too.
            if (!(v > 0.0)) return 15;
            // Numbers before the first header belong to the grid, later ones to the latest target.
            std::vector<double>& row = values.empty() ? energies : values.back();
            if (row.size() >= static_cast<std::size_t>(mstar_max_energies)) return 14;
            row.push_back(v);
        } else {
            return 15;
        }
    }
    in.close();
    // No header follows the last target, so its length is checked here. Testing ids first keeps
    // back() away from an empty list.
    if (ids.empty() || !grid_ok() || values.back().size() != energies.size()) return 15;

    // The counts are taken before the vectors are moved away.
    mstar.n_energies = static_cast<int>(energies.size());
    mstar.energies = std::move(energies);
    mstar.n_targets = static_cast<int>(ids.size());
    mstar.target_ids = std::move(ids);
    mstar.target_comments = std::move(comments);
    mstar.target_values = std::move(values);
    mstar.loaded = true;
    return 0;
}

// Natural cubic spline of mstar.y over mstar.x: second derivatives into mstar.y2.
void build_spline() {
    // Solves the tridiagonal system in two sweeps. It needs x and y filled from index 1 to n, with
    // x rising strictly. The zeros assigned to y2 and u also set the end condition at point 1.
    const int n = mstar.n;
    std::vector<double>& x = mstar.x;
    std::vector<double>& y = mstar.y;
    std::vector<double>& y2 = mstar.y2;
    std::vector<double>& u = mstar.u;
    y2.assign(static_cast<std::size_t>(n) + 1, 0.0);
    u.assign(static_cast<std::size_t>(n) + 1, 0.0);
    // 1-based: element 0 unused.
    for (int i = 2; i <= n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        // During this forward sweep y2 holds the elimination factor and u the reduced right-hand
        // side, not yet second derivatives.
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    y2[n] = 0.0;
    // Must run downwards, since each value needs the finished one above it. At k = 1 both factor
    // and u are 0, so the second derivative there stays 0.
    for (int k = n - 1; k >= 1; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

}  // namespace

void MSRDB1(int target, std::string& comment, std::vector<double>& x, std::vector<double>& y,
            int& n, int& code) {
    // A failed load leaves the loaded flag unset, so the next call tries the file again.
    if (!mstar.loaded) {
        code = load_database();
        if (code != 0) return;
    }
    if (mstar.n_energies < 1 || mstar.n_energies > mstar_max_energies || mstar.n_targets < 1 ||
        mstar.n_targets > mstar_max_targets) {
        code = 17;
        return;
    }
    for (int t = 0; t < mstar.n_targets; ++t) {
        // If a target number occurs twice in the file, the first entry is used.
        if (mstar.target_ids[t] != target) continue;
        n = mstar.n_energies;
        // 1-based copies: element 0 unused.
        x.assign(1, 0.0);
        x.insert(x.end(), mstar.energies.begin(), mstar.energies.end());
        y.assign(1, 0.0);
        y.insert(y.end(), mstar.target_values[t].begin(), mstar.target_values[t].end());
        comment = mstar.target_comments[t];
        code = 0;
        return;
    }
    code = 18;
}

void MSID2Z(int target, double& z2, int& code) {
    // Remembers the last compound found, which spares the table search when one target is asked
    // for at many energies. 0 means that nothing is remembered yet.
    if (mstar.last_compound != 0 && target == mstar.last_compound) {
        z2 = mstar.last_compound_z2;
        code = 0;
        return;
    }
    for (const CompoundZ2& c : compound_table) {
        if (c.id == target) {
            z2 = sp(c.z2);
            mstar.last_compound = target;
            mstar.last_compound_z2 = z2;
            code = 0;
            return;
        }
    }
    code = 40;
}

void mstar_compute(char mode, int z1, int target, double energy, double& ratio, int& code) {
    // The fits take the square root and logarithm of the ion's atomic number and the decimal
    // logarithm of the energy per nucleon. The energy must be positive, and z1 must be above 1
    // because one gas fit divides by the logarithm. The caller checks the range of z1.
    const double z = static_cast<double>(z1);
    const double s = std::sqrt(z);
    const double l = std::log(z);
    const double x = std::log10(energy);

    double z2 = static_cast<double>(target);
    if (target >= 99) {
        MSID2Z(target, z2, code);
        if (code != 0) {
            ratio = 0.0;
            return;
        }
    }
    // Rounded to the nearest integer to pick a target group: compound 106 with 10.646 becomes 11
    // and falls among the targets 11 to 18.
    const int c = static_cast<int>(z2 + 0.5);

    if (mode == 'c' || mode == 'd') {
        const double a = ((369.6135044 - 134.506826 * s + 32.02328376 * z) * z + 764.0597161 -
                          666.456225 * s) * z +
                         152.3281067 - 509.175005 * s - 4.8024784 * std::pow(z, 3.5) -
                         0.015353889 * std::pow(z, 4.5) + 0.411498619 * std::pow(z, 4.0);
        const double b =
            (((0.0077231543 * z + 0.601973528) * s - 1.73972608 - 0.10683182 * z) * z +
             2.594689067 * s - 1.60299361) /
            (((-0.24591206 - 0.00042121782 * z) * s + 0.027726119 * z + 0.871321669) * z + 1.0 -
             1.44605189 * s);
        const double cc =
            1.0 / ((sp(0.0016853943f) * s - sp(0.002316133f) * l) * z * z + 0.15607719);
        const double f = 17.18567 - 0.65734 * z;
        // The ratio follows a smooth step in x, centred at b with a width set by cc. The lower
        // limit of 0 is needed because a negative base with a fractional exponent has no real
        // power; there the step gives its low-energy value a.
        const double t = std::max(0.0, (x - b + std::pow(ln2, 1.0 / f) * cc) / cc);
        // The bracket climbs from a towards 1.01, and the leading factor brings in a weak energy
        // dependence.
        const double r0 = (0.9958533581 - 0.0010098198 * std::exp(-x)) *
                          (a + (1.0 - std::exp(-std::pow(t, f))) * (1.01 - a));
        ratio = r0;
        code = 0;
        // Mode c ends with the general ratio; mode d goes on to multiply it by a correction for
        // the target group.
        if (mode == 'c') return;
        double factor;
        // The groups leave out 1 to 4, 10, 19, 36, 62 and numbers above 92. Those give code 4,
        // upon which an automatic choice is computed again in mode c.
        if (c >= 5 && c <= 9) {
            const double d = (x + 2.0388341) / 0.48193661;
            factor = 1.0012171149 - 0.04021975 / (1.0 + d * d);
        } else if (c >= 11 && c <= 18) {
            const double d = (x + 1.5906109) / 0.41741941;
            factor = 1.003491232 - 0.11423452 / (1.0 + d * d);
        } else if (c >= 20 && c <= 35) {
            factor = 1.0;
        } else if (c >= 37 && c <= 61) {
            const double d = (x + 1.4359953) / 0.37177939;
            factor = 0.9969071391 + 0.11488954 / (1.0 + d * d);
        } else if (c >= 63 && c <= 92) {
            const double var = 0.03378006446613412;
            const double y = x + 0.65644678;
            const double w = -0.0010104478 * y / 0.047771503341001983;
            factor = 1.0 - (0.012710058094593439 / std::sqrt(var)) * std::exp(-y * y / (2.0 * var)) *
                               (1.0 + erf_approx(w));
        } else {
            code = 4;  // no solid-phase correction for this target group
            return;
        }
        ratio = r0 * factor;
        return;
    }

    double a, b, cc;
    if (mode == 'g') {
        // Hydrogen and helium targets have coefficients of their own; heavier gases share the
        // second set.
        if (c <= 2) {
            a = ((16.771605 - 2.1732999 * s + 0.11514042 * z) * z + 149.94474 - 67.608335 * s) * z +
                82.333704 - 173.53839 * s;
            b = 0.74789173 - 1.6701292 / l;
            cc = 3.2370042 - 0.049755185 * z;
        } else {
            a = (0.3682134 * z - 5.0998443) * z + 38.150347 - 151.25405 / z + 301.77474 / (z * z) -
                0.013542411 * z * z * z - 225.08009 / (z * z * z) + 0.00019888596 * std::pow(z, 4.0);
            b = 0.032653672 * z - 0.1983923 - 12.281832 * std::exp(-z);
            cc = std::exp((2.3894315 - 0.5460869 * l) * l - 1.3058678);
        }
    } else if (mode == 'h') {
        const GasIon* g = nullptr;
        // The single-ion parameters apply to gases above helium. For hydrogen and helium g stays
        // null, which gives code 4 as for an ion without an entry.
        if (c > 2)
            for (const GasIon& gi : gas_ions)
                if (gi.z1 == z1) g = &gi;
        if (g == nullptr) {
            ratio = 0.0;
            code = 4;
            return;
        }
        a = sp(g->a);
        b = sp(g->b);
        cc = sp(g->c);
    } else {
        ratio = 0.0;
        code = 1;
        return;
    }
    // Falls with z but is still about 3.86 at z = 18, so 1/f stays finite and positive over the
    // supported ions.
    const double f = 9.1963 - 0.29643 * z;
    // The same step as in the condensed case, with half height at x = b. Its result is the ratio
    // itself, without a further energy factor.
    const double t = std::max(0.0, (x - b + std::pow(ln2, 1.0 / f) * cc) / cc);
    ratio = a + (1.0 - std::exp(-std::pow(t, f))) * (1.01 - a);
    code = 0;
}

void mstar_stopping(int target, char& mode, int z1, double energy, std::string& comment,
                    double& stopping, int& code) {
    switch (mode) {
        // Capital letters are accepted; the caller's mode is rewritten in lower case and later to
        // the mode really used.
        case 'A': case 'B': case 'C': case 'D': case 'G': case 'H':
            mode = static_cast<char>(mode - 'A' + 'a');
            break;
        default:
            break;
    }
    // Remembers that the special mode was chosen here and not by the caller, since only then may
    // it be given up for the general one.
    bool automatic_b = false;
    if (mode == 'a') {
        mode = gaseous_target(target) ? 'g' : 'c';
    } else if (mode == 'b') {
        mode = gaseous_target(target) ? 'h' : 'd';
        automatic_b = true;
    }
    // Helium needs no ratio, so it passes even with an unknown mode letter. For ions 3 to 18 such
    // a letter gives code 1, and any other z1 gives code 2.
    const bool resolved = mode == 'c' || mode == 'd' || mode == 'g' || mode == 'h';
    if (resolved) {
        if (z1 < 2 || z1 > 18) {
            code = 2;
            return;
        }
    } else if (z1 != 2) {
        code = (z1 >= 3 && z1 <= 18) ? 1 : 2;
        return;
    }

    // Helium of the same velocity has the same energy per nucleon, hence four times that in total.
    // At 1 MeV per nucleon the table is read at 4 MeV.
    const double ehe = 4.0 * energy;

    // The spline belongs to one target and is rebuilt when the target changes.
    if (mstar.work_target == 0 || mstar.work_target != target) {
        int rc = 0;
        MSRDB1(target, mstar.comment, mstar.x, mstar.y, mstar.n, rc);
        if (rc != 0) {
            // Forgets the target, so that a later call does not take a spline that was not
            // completed.
            mstar.work_target = 0;
            code = rc;
            return;
        }
        build_spline();
        mstar.work_target = target;
    }
    const int n = mstar.n;
    const std::vector<double>& x = mstar.x;
    const std::vector<double>& y = mstar.y;
    const std::vector<double>& y2 = mstar.y2;
    // Energies outside the table are refused rather than extrapolated; both end points are
    // allowed.
    if (ehe < x[1] || ehe > x[n]) {
        code = 30;
        return;
    }
    // Bisection keeps x[lo] <= ehe <= x[hi] until the two are neighbours. At ehe = x[n] it ends
    // with lo = n - 1, hi = n and b = 1, which returns y[n].
    int lo = 1;
    int hi = n;
    while (hi - lo > 1) {
        const int mid = (hi + lo) / 2;
        if (ehe >= x[mid])
            lo = mid;
        else
            hi = mid;
    }
    const double h = x[hi] - x[lo];
    // The weights a and b add up to 1. At a table point one is 1 and the other 0, so the cubic
    // terms vanish and the tabulated value comes out.
    const double a = (x[hi] - ehe) / h;
    const double b = (ehe - x[lo]) / h;
    const double she =
        a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h / 6.0;
    // Set before the ratio is known: this is the final answer for helium, but for a heavier ion
    // that fails below it remains the helium value, so the code must be read first.
    stopping = she;
    comment = mstar.comment;
    code = 0;
    if (z1 == 2) return;

    double ratio = 0.0;
    mstar_compute(mode, z1, target, energy, ratio, code);
    // Drops from d to c or from h to g. A special mode the caller asked for by letter is not
    // replaced and returns code 4.
    if (code == 4 && automatic_b) {
        mode = mode == 'd' ? 'c' : 'g';
        mstar_compute(mode, z1, target, energy, ratio, code);
        if (code != 0) {
            code = 5;
            return;
        }
    } else if (code != 0) {
        return;
    }
    // 0.25 times z1 squared is the square of z1/2, the charge relative to helium. Oxygen with z1 =
    // 8 gets a factor of 16 times the ratio.
    stopping = 0.25 * ratio * she * static_cast<double>(z1) * static_cast<double>(z1);
}

// Gives the message for a code in exactly 80 characters; codes without an entry get the general
// text.
void mstar_error_text(int code, std::string& text) {
    const char* t;
    switch (code) {
        case 0: t = "NO ERROR"; break;
        case 10: t = "MSRDB1 : NO FREE UNIT FOR DATABASE"; break;
        case 11: t = "MSRDB1 : DATABASE FILE OPEN ERROR"; break;
        case 12: t = "MSRDB1 : DATABASE FILE READ ERROR"; break;
        case 13: t = "MSRDB1 : TOO MANY TARGETS IN DATABASE"; break;
        case 14: t = "MSRDB1 : TOO MANY DATA POINTS IN DATABASE"; break;
        case 15: t = "MSRDB1 : DATABASE FILE HAS BEEN CORRUPTED"; break;
        case 16: t = "MSRDB1 : DATABASE FILE CloSE ERROR"; break;
        case 17: t = "MSRDB1 : INTERNAL ERROR"; break;
        case 18: t = "MSRDB1 : TARGET ID NOT IN DATABASE"; break;
        case 19: t = "MSRDB1 : N TOO SMALL"; break;
        case 30: t = "MSSEAL : ENERGY OUTSIDE SUPPORTED RANGE"; break;
        case 1: t = "MSTAR1 : ILLEGAL CG PARAMETER"; break;
        case 2: t = "MSTAR1 : UNSUPPORTED PROJECTILE Z1 VALUE"; break;
        case 3: t = "MSTAR1 : H AND He TARGETS ARE NOT SUPPORTED"; break;
        case 4: t = "MSTAR1 : SPECIAL MODE D OR H NOT SUPPORTED"; break;
        case 5: t = "MSTAR1 : INTERNAL ERROR"; break;
        case 40: t = "MSID2Z : TARGET ID NOT IN ID TABLE"; break;
        default: t = "UNKNOWN ERROR"; break;
    }
    text = pad80(t);
}

float mstar_table_point(const IonTarget& it, float rho, float atrho, float E, int& stop_model) {
    // The nearest whole number serves as the nucleon count, so a mass of 15.995 counts as 16.
    const int a1 = static_cast<int>(it.m1 + 0.5f);
    const double energy = static_cast<double>(E) / 1000.0 / static_cast<double>(a1);
    // Picks the gas or condensed fit by target and takes the special correction where there is
    // one.
    char mode = 'b';
    std::string comment;
    double value = 0.0;
    int code = 0;
    mstar_stopping(it.z2, mode, it.z1, energy, comment, value, code);
    // Mass density over atomic density is the mass per atom, which turns stopping per mass into
    // stopping per atom.
    if (code == 0) return static_cast<float>(value) * rho / atrho * 100.0f;
    // Reached for any error code, including an energy outside the table, an ion outside 2 to 18 or
    // a database that cannot be opened. Changing stop_model tells the caller which model gave the
    // value.
    stop_model = StopModel::zbl2000;
    return electronic_stopping_zbl00(it, E);
}

}  // namespace vyk
