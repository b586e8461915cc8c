// Messages that name the line at fault: a file name that the comma rule cut or kept, an
// efficiency file's point that lost its efficiency, a control character in a molecule's name,
// and a converted beam energy far above every channel of its spectrum.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::run_bad_input_cases;

// Shared argument list for cases that don't run on the example sample. Element 0, the batch file's
// name, is left empty, so each case copies the list and fills that element before it runs. Index 7
// is the program's argument 8, here n and not the f of front-end mode.
const std::vector<std::string> simulate_folder = {"", "0", "0", "1", "0", "0", "0", "n", "1", "0"};

// A case of an example folder: `file` (one of the folder's, or a new one) gets `text` whole, the
// folder's other files are written as they are, except those that `renamed` gives other names.
BadInputCase folder_case(const char* folder, const char* batch, const char* what, const char* file,
                         const std::string& text, std::string message,
                         const std::vector<std::pair<std::string, std::string>>& renamed = {}) {
    // Line number 0 makes the text stand for the whole file; a number from 1 up would replace that
    // one line only.
    BadInputCase c{what, file, 0, text, std::move(message)};
    c.args = simulate_folder;
    c.args[0] = batch;
    for (const auto& e : fs::directory_iterator(examples_folder / folder)) {
        std::string name = e.path().filename().string();
        // The file under test is left out here, because its original content must not be written
        // beside the edited text. The test uses the name before renaming, so a pair in `renamed`
        // has no effect on that file. Subfolders are skipped too: only plain files can be read as
        // bytes.
        if (!e.is_regular_file() || name == file) continue;
        // The loop doesn't stop at a match, so pairs apply in order and chain: a to b followed by
        // b to c gives c.
        for (const auto& [from, to] : renamed)
            if (name == from) name = to;
        // The content comes from the original path; only the name it is written under changes.
        c.extra.emplace_back(name, bytes(e.path()));
    }
    return c;
}

// The text of an example file with its first `from` replaced by `to`.
std::string edited(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = bytes(file);
    // Only the first occurrence changes. If `from` is absent, find gives npos and replace throws
    // std::out_of_range, so a changed example file fails the test instead of running unedited.
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(BadInputNamedLines, MessagesNameTheLineAtFault) {
    const fs::path ebs = examples_folder / "ebs" / "ebs.geo";
    const fs::path pix = examples_folder / "pixe" / "pix.geo";
    const fs::path eff = examples_folder / "pixe" / "sibe.eff";
    std::string nul_molecule = bytes(examples_folder / "demo.str");
    // The explicit length 4 keeps the NUL, at which a plain C string would end. The line becomes
    // A, u, NUL, which puts the control character at column 3 as the message says.
    nul_molecule.replace(nul_molecule.find("Au\n"), 3, std::string("Au\0\n", 4));
    BadInputCase molecule{"a NUL byte after a molecule's name", "demo.str", 0, nul_molecule,
                          " File demo.str, line 3 (Au^@): the molecule line holds the control character of code 0 "
                          "at column 3, which no molecule's text holds"};
    // Only the unit changes: 2000 MeV is 2000000 keV, above the limit of 100 times 2098 keV, which
    // is 209800 keV.
    BadInputCase beam{"a converted beam energy of 2000 MeV", "demo.xml", 0,
                      edited(examples_folder / "demo.xml", "<beamenergy units=\"keV\">2000", "<beamenergy units=\"MeV\">2000"),
                      "QEX2VYK: demo.xml: tag beamenergy at line 48: the beam energy 2000 MeV (2e+06 keV) is more than "
                      "100 times the highest energy of the spectrum's channels (2098 keV, by its calibration): no "
                      "particle the beam scatters or recoils reaches them (an energy in keV written with another unit?)"};
    beam.args = simulate_folder;
    beam.args[0] = "demo.xml";
    // In the first two comma cases the file exists only under the name with the comma, so opening
    // the name without it fails. In the third, sibe.eff is present, but the word read is
    // sibe.eff,0.02, which no file bears. In the detector curve, the word after the bare 1.5 is
    // 1.6, too large for an efficiency, which exposes the gap.
    run_bad_input_cases({
        folder_case("ebs", "ebs.spc", "a cross-section file name after a comma", "ebs.geo",
                    edited(ebs, "16O o16aa.r33", "16O ,o16aa.r33"),
                    " File ebs.geo, line 19 (16O ,o16aa.r33): the cross-section file o16aa.r33 of 16O cannot be opened "
                    "(the line writes ,o16aa.r33: a comma at the edge of a word separates as a blank does, so the name "
                    "read is o16aa.r33)",
                    {{"o16aa.r33", ",o16aa.r33"}}),
        folder_case("pixe", "pix.spc", "a PIXE efficiency file name before a comma", "pix.geo",
                    edited(pix, "sibe.eff 0.02", "sibe.eff, 0.02"),
                    " File pix.geo, line 21 (sibe.eff, 0.02): the efficiency file sibe.eff cannot be opened for reading "
                    "(the line writes sibe.eff,: a comma at the edge of a word separates as a blank does, so the name "
                    "read is sibe.eff)",
                    {{"sibe.eff", "sibe.eff,"}}),
        folder_case("pixe", "pix.spc", "a PIXE efficiency file name joined to its error by a comma", "pix.geo",
                    edited(pix, "sibe.eff 0.02", "sibe.eff,0.02"),
                    " File pix.geo, line 21 (sibe.eff,0.02): the efficiency file sibe.eff,0.02 cannot be opened for "
                    "reading (a comma inside a word stays in it: values are separated by blanks, or by a comma with a "
                    "blank beside it)"),
        folder_case("pixe", "pix.spc", "a point of the detector curve without its efficiency", "sibe.eff",
                    edited(eff, "1.5 0.434109", "1.5"),
                    "ERROR: format not valid in 'sibe.eff', line 14 ('1.5'): an energy without its efficiency on its "
                    "line (the word after it, '1.6' on line 15, is no efficiency from 0 to 1)."),
        folder_case("pixe", "pix.spc", "a PIXE head whose efficiency-file line holds a word for its error", "pix.geo",
                    edited(pix, "sibe.eff 0.02", "sibe.eff x"),
                    " Geometry file pix.geo, line 21 (sibe.eff x): word 2 (x) is not a number this line can take (it "
                    "is the efficiency-file line of the head)"),
        molecule,
        beam,
    });
}

}  // namespace
}  // namespace vyk
