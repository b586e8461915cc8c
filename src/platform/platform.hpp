// The program's view of the machine: files and folders, outside programs, the clock, the
// console, the executable's folder and the environment. Everything the rest of the program
// needs of the operating system goes through here.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.hpp"

namespace vyk::platform {

// ---- Files and folders -------------------------------------------------------------------
bool file_exists(const std::string& path);
// Whether another program holds the file open for writing. Linux has no such lock: always false.
bool file_open_elsewhere(const std::string& path);
// Modification time in nanoseconds since the epoch; nullopt when the file does not exist.
std::optional<std::int64_t> file_mtime(const std::string& path);
// Which file a name names: for a file that exists (the name's links followed, as opening it
// would), its device and inode numbers; and the name itself made absolute with "." and ".."
// removed and the links of its folder resolved (its own last part kept). Two names name one file
// when both exist with the same numbers (one file, through a link or a second hard name), or
// when neither exists and their paths are equal. This is the one notion of "the same file" of
// the program and the converter: the registry of files read below and the batch check use it.
struct FileIdentity {
    std::string path;
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    // The file's birth time where the file system keeps one: a file given the inode of one
    // removed or replaced since has another, and is not the same file.
    bool has_birth = false;
    long long birth_seconds = 0;
    unsigned birth_nanoseconds = 0;
};
FileIdentity file_identity(const std::string& name);
bool same_file(const FileIdentity& a, const FileIdentity& b);
// ---- Removing files ------------------------------------------------------------------------
// The one rule of every removal, as of every write: a run removes only a file it made itself
// (an output, or a file its outside program wrote: note_made_by_run), or a file at a name it is
// given to remove that is no input of this run. A link at the name is removed, never what it
// names; a folder is never removed.
struct Removal {
    enum Result { removed, absent, not_own, input, failed };
    Result result = absent;
    std::string why;  // why a file at the name stays: "it is the data file of ... (talk.n)"
};
// Removes the file at name when this run made it; any other file stays (not_own).
Removal remove_own_file(const std::string& name);
// Removes the file at name, a name the run is given to remove (the front end's talk.n and
// talk.w), unless the file is an input of the run: a file it reads or will read under that name,
// or the same file under another name or through a link. role: what the run reads the file as
// (the front end's file talk.w, noted by note_file_to_read); a file read only in that role and
// under that name is removed. A file the run made is always removed.
Removal remove_named_file(const std::string& name, const std::string& role = {});
// Removes the regular files of folder (not of its sub-folders) whose names end with suffix and
// that this run made; returns how many were removed.
int remove_own_files_ending(const std::string& folder, const std::string& suffix);
// remove_named_file without a role: true when the file was removed.
bool delete_file(const std::string& path);
// The regular file at name (not a link) is this run's own: an outside program of the run has
// just written it.
void note_made_by_run(const std::string& name);
// A file that an outside program of this run writes at name. Made before the program starts, it
// removes the run's own earlier version (remove_own_file) and notes what stands there otherwise
// (a file of an earlier run, which stays); written() tells, after the program, whether a file
// stands there that the program wrote (new, or changed since the start), and notes it as the
// run's own. A file left as it was is never taken for the program's output.
class ProgramOutput {
public:
    explicit ProgramOutput(std::string name);
    bool written();
    // A file of another run stood at the name when the program started.
    bool was_there() const { return before_.exists; }
    const std::string& name() const { return name_; }

private:
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0, changed = 0;
    };
    Stamp stamp() const;
    std::string name_;
    Stamp before_;
};

// What is at a name (links followed): nothing, a folder, a regular file or another kind of file
// (a device, a pipe); and whether this process may read it.
enum class FileKind { none, folder, regular, other };
FileKind file_kind(const std::string& path);
bool file_readable(const std::string& path);
// Opens a regular file for reading (text or bytes, as they are) and notes it as read, by the
// identity of the open descriptor. nullptr when it cannot be opened or is no regular file.
std::unique_ptr<std::istream> open_for_reading(const std::string& name);
// The files the run has read and will read. Every file opened for reading is noted with the
// name it was read under and its identity (device and inode, from the open descriptor); a later
// chmod, touch, append or new link does not make the run forget it, only the run's own removal
// or replacement of it does. Every output the run opens is refused (the run ends before anything
// is written to it) when its name names such a file: see input_check_message.
void note_file_read(const std::string& name, std::uint64_t device, std::uint64_t inode);
// Whether the run has read the file that name names (through any link) under another name: that
// name; nullopt otherwise (also when name names no file).
std::optional<std::string> read_under_another_name(const std::string& name);
// Forgets every file read, to be read and rewritten (tests).
void forget_files_read();
// A file the run will read later, named by a file it has read (a cross-section, override,
// efficiency, distribution, stopping, equation, table or option file, the data of a later
// sample): noted from the pre-scans before the run's first write, so that no output is written
// under its name or onto it under another name. what says what the file is, for the message
// that names both files ("the 16O cross section of geometry erda.geo").
void note_file_to_read(const std::string& name, const std::string& what);
// A file the run reads or will read at name, or that name names under another name or through
// a link: its name as the run gave it and what it is; nullopt when there is none.
struct InputFile {
    std::string name, what;
};
std::optional<InputFile> input_file_at(const std::string& name);
// Why an output at name may not be written: the message that ends the run when name is a file
// the run will read (noted by note_file_to_read) under that name or its identity, or a file the
// run has read under another name or through a link; empty when the output may be written. A
// file the run has read under its own name and will not read again (a cache, an earlier output
// of this run) may be replaced under that name; so may a name noted by note_file_rewritten.
std::string input_check_message(const std::string& name);
// A file the run reads and then writes anew under the same name (the front end's companion
// files of the batch this run's outputs came from): the output primitive may replace it.
void note_file_rewritten(const std::string& name);
// The names of the entries of a folder ("" is the working folder), without "." and "..";
// empty when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);
// Creates a folder (and its parents); true when it exists afterwards.
bool make_folder(const std::string& path);
std::string current_folder();
bool change_folder(const std::string& path);
// A name read from a file: backslashes become "/" (names written on Windows).
std::string native_path(const std::string& name);
// Joins a folder and a name with exactly one "/" between them (folder may be empty).
std::string join_path(const std::string& folder, const std::string& name);

// ---- Outside programs --------------------------------------------------------------------
// Starts the program with the argument vector (args[0] is passed as the program name), in the
// folder workdir when not empty, and waits for it, at most time_limit seconds: then it is
// killed with every process it started. Returns its exit status, program_not_started when it
// could not be started, program_timed_out when it was killed at the limit, and
// program_signalled - n when signal n ended it (ended_by_signal, ending_signal). Never goes
// through a shell. The first interrupt (SIGHUP, SIGINT, SIGQUIT, SIGTERM) that reaches this
// process while the program runs is passed on to the program and its group, and the screen says
// that the run waits for the program; a second one (of any of the four) kills the program's
// group. The same signal again within interrupt_burst_ms of the first is no second interrupt:
// senders send one interrupt twice (timeout(1) to its child and then to the child's group, a
// closed terminal by the shell and by the kernel). A second interrupt that comes while the
// converter puts its staged files in place (renames_under_way) waits until that step is done,
// so that the folder holds the whole old set of files or the whole new one. Once the program
// (the group's first process) has ended after an interrupt, what is left of its group is killed
// (a child that ignores the signal, a background job of a wrapper), and only then the program
// is reaped, so that its group's number cannot pass to another group meanwhile. Then the first
// interrupt is raised again in this process, which it then ends.
constexpr int program_not_started = -1;
constexpr int program_timed_out = -2;
constexpr int program_signalled = -1000;
int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& workdir = {}, double time_limit = 600.0);
inline bool ended_by_signal(int status) { return status < program_signalled; }
inline int ending_signal(int status) { return program_signalled - status; }
// The signal of such a status for a message: "signal 11 (Segmentation fault)".
std::string signal_text(int status);

// ---- Executable and environment ----------------------------------------------------------
// Folder of the running executable, with a trailing "/" (from /proc/self/exe).
std::string exe_folder();
// Tests point exe_folder() at another folder (the built program's, with its data folder);
// an empty folder restores the executable's own.
void set_exe_folder_override(const std::string& folder);
std::optional<std::string> env(const char* name);
// The process's command-line arguments after the program name (set by main).
void set_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

// ---- Clock -------------------------------------------------------------------------------
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
};
DateTime now();
void sleep_ms(int ms);
// Tests replace the clock: now() returns what the hook returns, sleep_ms calls its hook
// instead of sleeping. nullptr restores the real clock.
void set_clock_hooks(DateTime (*now_hook)(), void (*sleep_hook)(int ms));
// A clock that only goes forward, in milliseconds from an arbitrary start: for time limits and
// for telling signals apart that arrive together.
std::int64_t clock_ms();
// Signals that arrive together are one interrupt: sig, at at_ms, counts as the interrupt that
// began with the signal first at first_ms when it is the same signal within interrupt_burst_ms.
constexpr std::int64_t interrupt_burst_ms = 100;
bool same_interrupt(int first, std::int64_t first_ms, int sig, std::int64_t at_ms);

// ---- Console -----------------------------------------------------------------------------
// Reads one line from standard input (trailing CR and LF removed). At end of input the run
// ends with a clear message naming what was asked (what), never a loop.
std::string console_read_line(const std::string& what);
// A pause "until Enter": reads and drops one line; returns at end of input as well, so a run
// without a console goes on.
void console_wait_enter();
// Tests feed the console from a string (nullptr restores standard input).
void set_console_input(std::istream* is);

// ---- Floating point ----------------------------------------------------------------------
// Denormal results become zero and denormal operands count as zero (MXCSR FTZ and DAZ).
void set_flush_to_zero();

}  // namespace vyk::platform
