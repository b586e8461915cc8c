// Simulate mode's handshake with the front end and its watch loop, run on a fake clock: the
// sleep hook plays the front end, changing files between polls, so the loop runs at once.
#include "run/simulate_mode.hpp"

#include <chrono>
#include <filesystem>
#include <functional>

#include "input/profile_file.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "run_fixture.hpp"
#include "util/ftext.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::RunFixture;

// The front end between polls: polls counts the sleeps, and the action runs after each.
struct FrontEnd {
    long polls = 0;
    long slept = 0;
    std::function<void(long)> action;
};
FrontEnd front_end;

void front_end_sleep(int ms) {
    ++front_end.polls;
    front_end.slept += ms;
    if (front_end.action) front_end.action(front_end.polls);
}

// A file rewritten by the front end: its modification time moves on by a second, so that the
// change shows whatever the file system's time resolution.
void rewrite(const std::string& name, const std::string& text) {
    const bool existed = fs::exists(name);
    const auto before = existed ? fs::last_write_time(name) : fs::file_time_type{};
    std::ofstream(name, std::ios::binary) << text;
    if (existed) fs::last_write_time(name, before + std::chrono::seconds(1));
}

class SimulateMode : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        reset_dimension_counts();
        reset_batch_tables();
        reset_profile_settings();
        front_end = FrontEnd{};
        platform::set_clock_hooks(&testing::fixed_time, &front_end_sleep);
    }
    void TearDown() override {
        front_end = FrontEnd{};
        watch_stamps = WatchStamps{};
        reset_dimension_counts();
        reset_batch_tables();
        reset_profile_settings();
        RunFixture::TearDown();
    }

    // Sample 1 of a batch "run.spc" with geometry files geo1.geo .. and the profile "run00.prf";
    // every watched file exists and the stamps are recorded.
    void watched_sample(int ngeom) {
        options.batch_file = "run.spc";
        run_state.nspec = 1;
        run_state.current_sample = 1;
        dimension_counts.ngeom.allocate("ngeom", 1);
        dimension_counts.ngeom(1) = ngeom;
        batch_tables.geo_files.allocate("geo_files", 1, ngeom);
        for (int g = 1; g <= ngeom; ++g) {
            const std::string name = "geo" + std::to_string(g) + ".geo";
            batch_tables.geo_files(1, g) = fixed(name, 132);
            write_file(name, "geometry\n");
        }
        profile_settings.prf_file = fixed("run00.prf", 12);
        write_file("run00.prf", "1\n");
        write_file("run.spc", "batch\n");
        write_file("talk.w", "r\n");
        run_state.talk_mode = 'r';
        record_watch_stamps();
    }
};

TEST_F(SimulateMode, TalkModeAtEntry) {
    struct Case {
        const char* talk_w;  // nullptr: no file
        int selected;
        char mode;
        bool deleted;
        bool message;
    } cases[] = {
        {nullptr, 1, '0', false, false}, {"t\n", 1, 't', false, false},
        {"r\n", 1, 'r', false, false},   {"r\n", 2, '0', true, true},
        {"r\n", 0, '0', true, true},     {"", 1, '0', false, false},
        {"x\n", 1, 'x', false, false},
    };
    for (const Case& c : cases) {
        screen_.str("");
        fs::remove("talk.w");
        if (c.talk_w) write_file("talk.w", c.talk_w);
        run_state.nspec = 3;
        for (int s = 1; s <= 3; ++s) options.sample_flags(s) = s <= c.selected ? 1 : 0;
        read_talk_mode_at_entry();
        const std::string what = c.talk_w ? c.talk_w : "(none)";
        EXPECT_EQ(run_state.talk_mode, c.mode) << what << c.selected;
        EXPECT_EQ(fs::exists("talk.w"), c.talk_w != nullptr && !c.deleted) << what;
        EXPECT_EQ(screen_has(" One and only one spectrum can be in .ORD when doing REPEAT "
                             "calculation"),
                  c.message)
            << what << c.selected;
    }
}

TEST_F(SimulateMode, ProfileTouchedEndsOneWait) {
    watched_sample(2);
    front_end.action = [](long poll) {
        if (poll == 3) rewrite("run00.prf", "2\n");
    };
    std::vector<int> changed;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::profile_changed);
    EXPECT_EQ(front_end.polls, 3);
    EXPECT_EQ(front_end.slept, 150);
    EXPECT_TRUE(screen_has(" ...waiting for PRF, GEO or SPC file to change or one day..."));
    // The new time was taken: the next wait sees no change until the file changes again.
    front_end.action = [](long poll) {
        if (poll == 5) rewrite("run.spc", "batch again\n");
    };
    EXPECT_EQ(wait_for_change(changed), WatchEvent::batch_changed);
    EXPECT_EQ(front_end.polls, 5);
}

TEST_F(SimulateMode, GeometriesChangedInOnePollGiveOneEvent) {
    watched_sample(3);
    front_end.action = [](long poll) {
        if (poll == 2) {
            rewrite("geo3.geo", "changed\n");
            rewrite("geo1.geo", "changed\n");
        }
    };
    std::vector<int> changed;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::geometry_changed);
    EXPECT_EQ(changed, (std::vector<int>{1, 3}));
    EXPECT_EQ(front_end.polls, 2);
}

TEST_F(SimulateMode, ProfileIsCheckedBeforeGeometries) {
    watched_sample(1);
    front_end.action = [](long poll) {
        if (poll == 1) {
            rewrite("geo1.geo", "changed\n");
            rewrite("run00.prf", "3\n");
        }
    };
    std::vector<int> changed;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::profile_changed);
    EXPECT_TRUE(changed.empty());
    // The geometry change is still unseen: the next poll reports it.
    front_end.action = nullptr;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::geometry_changed);
    EXPECT_EQ(front_end.polls, 2);
}

TEST_F(SimulateMode, TalkWEndsOrGoesOn) {
    struct Case {
        const char* text;  // nullptr: the front end deletes the file
        bool ends;
        char mode;
        bool message;
    } cases[] = {
        {"t\n", true, 't', true},
        {nullptr, true, 'r', false},
        {"0\n", false, '0', false},
        {"", false, 'r', false},
    };
    for (const Case& c : cases) {
        screen_.str("");
        front_end = FrontEnd{};
        watched_sample(1);
        front_end.action = [&c](long poll) {
            if (poll == 2) {
                if (c.text) rewrite("talk.w", c.text);
                else fs::remove("talk.w");
            }
            if (poll == 4) rewrite("run00.prf", "4\n");
        };
        std::vector<int> changed;
        const WatchEvent event = wait_for_change(changed);
        const std::string what = c.text ? c.text : "(deleted)";
        EXPECT_EQ(event, c.ends ? WatchEvent::end_of_loop : WatchEvent::profile_changed) << what;
        EXPECT_EQ(front_end.polls, c.ends ? 2 : 4) << what;
        EXPECT_EQ(run_state.talk_mode, c.mode) << what;
        EXPECT_EQ(screen_has(" ...repeat terminated by user, exit"), c.message) << what;
    }
}

TEST_F(SimulateMode, CounterLimitEndsTheLoop) {
    watched_sample(1);
    // The counter grows by 0.1 in single precision until it reaches 86400.
    long expected = 0;
    for (float counter = 0.0f; counter < 86400.0f; counter += 0.1f) ++expected;
    std::vector<int> changed;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::end_of_loop);
    EXPECT_EQ(front_end.polls, expected);
    EXPECT_NEAR(double(front_end.polls), 864000.0, 864000.0 * 0.01);
    // What the guide says of it: about 12 hours of waiting at 50 ms a poll, not a day.
    EXPECT_NEAR(double(front_end.slept) / 3.6e6, 11.9, 0.05);
    EXPECT_TRUE(screen_has(" ...one day passed, exit"));
    EXPECT_EQ(run_state.talk_mode, 'r');
}

TEST_F(SimulateMode, UnreadableTimeCountsAsChange) {
    watched_sample(1);
    fs::remove("geo1.geo");
    std::vector<int> changed;
    EXPECT_EQ(wait_for_change(changed), WatchEvent::geometry_changed);
    EXPECT_EQ(changed, (std::vector<int>{1}));
    EXPECT_EQ(front_end.polls, 1);
}

}  // namespace
}  // namespace vyk
