// SRModule.exe: stands in for the stopping module of the SRIM package, which does not exist on
// this platform. It speaks the module's file exchange: it lies in the data folder VYK/tarsel/
// and is started in the working folder of one exchange (VYK makes one of its own per exchange in
// the data folder); it reads "sr.in" there (one ion, one target element, a list of energies in
// keV closed by 0, stopping units code 7) and writes "sr.out" (4 heading lines, then one line per
// energy). The
// stopping it returns is NOT computed by SRIM: it is the ZBL2000 electronic stopping of the
// coefficient tables "scoef.95a" and "scoef.95b" beside this program, in eV/(1e15 atoms/cm2).
//
// "sr.out", one line per energy:
//   columns  1-11  energy (keV), ES11.4, and a blank in column 12
//   columns 13-21  electronic stopping, ES9.3 (for example 4.691E+01)
//   columns 22-31  one blank and the ZBL universal nuclear stopping, ES9.3 (not read by VYK)
//
// Exit status 0 on success; on any fault in "sr.in" or the tables a message on the error stream,
// exit status 1 and no "sr.out".
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

using namespace vyk;

namespace {

struct Input {
    int z1 = 0;
    float m1 = 0;
    int phase = 0;
    float density = 0;
    int z2 = 0;
    std::string name;
    float stoich = 0;
    float m2 = 0;
    std::vector<float> energies;
};

// The stand-in takes at most this many energies (VYK sends blocks of 1000).
constexpr std::size_t max_energies = 100000;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("SRModule: " + what); }

class Lines {
public:
    explicit Lines(TextReader& in) : in_(in) {}
    std::string next(const char* what) {
        std::string line;
        if (in_.read_record(line) != io_ok)
            fail(std::string("sr.in ends before ") + what);
        return line;
    }
    long number() const { return in_.record_number(); }

private:
    TextReader& in_;
};

template <class... T>
void read_values(Lines& lines, const char* what, T&... v) {
    const std::string line = lines.next(what);
    if (read_list_str(line, v...) != io_ok)
        fail("line " + std::to_string(lines.number()) + " of sr.in does not hold " + what + ": \"" +
             std::string(trim_right(line)) + "\"");
}

Input read_input() {
    TextReader in;
    if (!in.open("sr.in")) fail("no file sr.in in the working folder");
    Lines lines(in);
    Input d;
    lines.next("its heading");
    lines.next("the output file name heading");
    {
        std::string out_name;
        read_values(lines, "the output file name", out_name);
        if (out_name != "sr.out") fail("the output file must be \"sr.out\", not \"" + out_name + "\"");
    }
    lines.next("the ion heading");
    read_values(lines, "the ion's atomic number and mass", d.z1, d.m1);
    lines.next("the target heading");
    int correction = 0;
    read_values(lines, "the target phase, density and compound correction", d.phase, d.density,
                correction);
    lines.next("the element count heading");
    int nel = 0;
    read_values(lines, "the number of target elements", nel);
    if (nel != 1) fail("this stand-in computes one target element, sr.in asks for " + std::to_string(nel));
    lines.next("the element heading");
    read_values(lines, "the element's atomic number, name, stoichiometry and mass", d.z2, d.name,
                d.stoich, d.m2);
    lines.next("the units heading");
    int units = 0;
    read_values(lines, "the stopping units code", units);
    if (units != 7)
        fail("this stand-in writes stopping units 7 (eV/(1E15 atoms/cm2)) only, sr.in asks for " +
             std::to_string(units));
    lines.next("the energy heading");
    float emin = 0, emax = 0;
    read_values(lines, "the energy range", emin, emax);
    if (emin != 0.0f || emax != 0.0f) fail("this stand-in takes a list of energies (range 0 0) only");

    if (d.z1 < 1 || d.z1 > 92) fail("ion atomic number " + std::to_string(d.z1) + " outside 1 to 92");
    if (d.z2 < 1 || d.z2 > 92) fail("target atomic number " + std::to_string(d.z2) + " outside 1 to 92");
    if (!(d.m1 > 0.0f) || !(d.m2 > 0.0f)) fail("ion and target masses must be positive");

    for (;;) {
        float e = 0;
        read_values(lines, "an energy (the list ends with 0)", e);
        if (e == 0.0f) break;
        if (!(e > 0.0f)) fail("energy " + std::to_string(e) + " keV at line " +
                              std::to_string(lines.number()) + " is not positive");
        if (d.energies.size() >= max_energies) fail("more than " + std::to_string(max_energies) + " energies");
        d.energies.push_back(e);
    }
    return d;
}

// sr.out is replaced whole (the writer puts it in place once it is complete).
void write_output(const Input& d) {
    TextWriter out;
    if (!out.open("sr.out")) fail("sr.out cannot be written in the working folder");
    IonTarget it;
    it.z1 = d.z1;
    it.m1 = d.m1;
    it.z2 = d.z2;
    it.m2 = d.m2;
    out.write_record(" ZBL2000 electronic stopping (VYK stand-in for the SRIM stopping module)");
    out.write_record(" Ion Z = " + std::to_string(d.z1) + ", M = " + fmt_f(d.m1, 0, 3) +
                     " u  in  " + d.name + " Z = " + std::to_string(d.z2) + ", M = " +
                     fmt_f(d.m2, 0, 3) + " u");
    out.write_record(" Stopping units: eV/(1E15 atoms/cm2)");
    out.write_record(" Energy(keV) Se(elec.) Sn(nucl.)");
    for (float e : d.energies) {
        const float se = electronic_stopping_zbl00(it, e);
        const float sn = nuclear_stopping_zbl(it, e);
        out.write_record(fmt_es(e, 11, 4) + " " + fmt_es(se, 9, 3) + " " + fmt_es(sn, 9, 3));
    }
    out.close();
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
    try {
        platform::delete_file("sr.out");
        const Input d = read_input();
        // The coefficient tables lie beside this program (the data folder).
        const std::string folder = platform::exe_folder();
        ScoefNeed need;
        need.zbl00_model = true;
        set_screen_stream(&std::cerr);
        read_scoef_files(platform::join_path(folder, "scoef.95a"),
                         platform::join_path(folder, "scoef.95b"), need);
        write_output(d);
        return 0;
    } catch (const RunStop& e) {
        std::cerr << "SRModule: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
    return 1;
}
