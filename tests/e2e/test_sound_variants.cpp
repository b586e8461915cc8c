// The one test of the sound variants (sound_variant.hpp): the case run as it is and with the
// variant of one of its files; the variant must end with status 0, show what it says, and
// (where the variant means the same sample) write the same outputs. The variants themselves
// stand in the files test_sound_<area>.cpp, each beside the readers of its files.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "example_cases.hpp"
#include "sound_variant.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk::testing {

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SoundVariantTest);

namespace {

const ExampleCase* case_named(const std::string& name) {
    static const std::vector<ExampleCase> all = example_cases();
    for (const ExampleCase& c : all)
        if (c.name == name) return &c;
    return nullptr;
}

// The text of a case's input file or of one of the variant's further files; false when there
// is none of that name.
bool text_of(const ExampleCase& c, const SoundVariant& v, std::string& text) {
    for (const auto& [name, t] : v.extra_files)
        if (name == v.file) return text = t, true;
    for (const ExampleInput& i : c.inputs)
        if (i.name == v.file) return text = bytes(i.from), true;
    return false;
}

// Copies the case into dir with the extra files, the file `file` holding `text` (none: empty).
void prepare_variant(const ExampleCase& c, const SoundVariant& v, const fs::path& dir, const std::string& file,
                     const std::string& text) {
    prepare_case(c, dir, file, text);
    for (const auto& [name, t] : v.extra_files)
        std::ofstream(dir / name, std::ios::binary) << (name == file ? text : t);
}

std::string names_differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [n, t] : a)
        if (!b.count(n) || b.at(n) != t) names += (names.empty() ? "" : ", ") + n;
    for (const auto& [n, t] : b)
        if (!a.count(n)) names += (names.empty() ? "" : ", ") + n + " (written by the variant only)";
    return names;
}

}  // namespace

TEST_P(SoundVariantTest, RunsAsTheFileItVaries) {
    const SoundVariant& v = GetParam();
    const ExampleCase* c = case_named(v.case_name);
    ASSERT_NE(c, nullptr) << "no case " << v.case_name;
    const std::vector<std::string>& args = v.args.empty() ? c->args : v.args;
    std::set<std::string> inputs;
    for (const ExampleInput& i : c->inputs) inputs.insert(i.name);
    for (const auto& [name, t] : v.extra_files) inputs.insert(name);

    std::string text;
    ASSERT_TRUE(text_of(*c, v, text)) << "the case " << v.case_name << " has no file " << v.file;
    for (const Edit& e : v.edits) {
        const std::size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos) << v.file << " holds no \"" << e.from << "\"";
        text.replace(at, e.from.size(), e.to);
    }

    ScratchFolder sound{false, "vyk_sound"};
    prepare_variant(*c, v, sound.path(), "", "");
    const Outcome base = run_vyk(sound.path(), args);
    ASSERT_EQ(base.status, 0) << base.output;

    ScratchFolder variant{false, "vyk_sound"};
    prepare_variant(*c, v, variant.path(), v.file, text);
    const Outcome run = run_vyk(variant.path(), args);
    ASSERT_EQ(run.status, 0) << v.file << " as varied:\n" << text << "\n" << run.output;
    for (const std::string& s : v.says) EXPECT_TRUE(run.has(s)) << "the screen does not say \"" << s << "\"\n" << run.output;
    for (const auto& [name, line] : v.writes) {
        const fs::path out = variant.path() / name;
        EXPECT_NE(fs::exists(out) ? bytes(out).find(line) : std::string::npos, std::string::npos)
            << name << " does not hold \"" << line << "\"";
    }
    if (v.same_outputs) {
        const auto want = run_outputs(sound.path(), inputs);
        const auto got = run_outputs(variant.path(), inputs);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(got == want) << "outputs differ: " << names_differing(want, got);
    }
}

}  // namespace vyk::testing
