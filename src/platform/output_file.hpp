// The one way the program and the converter write a file. An output never writes into a file
// that exists when it is opened, and never through a link:
// - replace: the new version is written to a temporary created new beside the name
//   (".<name>.vyk-<machine>-<pid>-<n>.tmp", exclusive and not following a link; another number
//   when the name is taken), through its descriptor only, and renamed onto the name by commit().
//   A link at the name is replaced by the file; what it pointed to stays as it was. A run that
//   ends otherwise leaves the old file whole.
// - grow: a file that grows through the run (the log, the chains) is started as a new file under
//   its name the same way (the temporary renamed onto the name at once) and then written
//   through its descriptor, so that another name of the old file keeps its content.
// - append: appends to the file at the name only when this run created it; any other file is
//   started anew as in grow.
// Every open first refuses, ending the run (status 1) before anything is written, a name that
// names a file the run reads or will read (see input_check_message in platform.hpp). A folder or
// any file that is not a regular file at the name, and a folder that takes no new file (read
// only), make the open fail with errno set: nothing is ever written in place.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

enum class OutputMode { replace, grow, append };

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output still open is abandoned.
    ~OutputFile();

    // Opens name (an output still open is abandoned first). False with errno set when it cannot
    // be opened; the run ends (stop_run) when name names a file the run reads.
    bool open(const std::string& name, OutputMode mode);
    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    // The file being written: the temporary until commit() of a replaced file, else the name.
    const std::string& written_name() const { return temp_.empty() ? name_ : temp_; }

    // Buffered writes. False with errno set when the file did not take them (a full disk, a
    // file-size limit: EFBIG, since the signal is ignored).
    bool write(std::string_view text);
    // Puts out what is buffered.
    bool flush();
    // Puts out what is buffered and has the system write the file to the disk (fsync).
    bool sync();
    // Puts out what is buffered and closes the descriptor; a replaced file's temporary stays,
    // whole, until commit() renames it onto its name or abandon() removes it. Files replaced
    // together (the converter's) so hold no descriptor while they wait for their renames.
    // False with errno set when the file did not take the writes (the output is abandoned).
    bool close_staged();
    // Puts out what is buffered and closes (unless close_staged() did); a replaced file is
    // renamed onto its name. False with errno set when that fails (the temporary is removed,
    // the old file stays), false with errno 0 when abandon_all_replacements() abandoned it
    // meanwhile.
    bool commit();
    // Closes without putting the new version in place: a replaced file's temporary is removed
    // and the old file stays; a growing file keeps what was put out.
    void abandon() noexcept;

private:
    void reset() noexcept;
    std::string name_, temp_;
    std::string buffer_;
    int fd_ = -1;
    int slot_ = -1;    // entry of the signal-time table of temporaries (-1: none)
    long epoch_ = -1;  // abandon_all_replacements() count at the open
    OutputMode mode_ = OutputMode::replace;
};

// Why an output could not be opened, from the errno that open() left: "a folder is at its
// name", "a file that is no regular file is at its name", or the system's text.
std::string open_failure_text(int error);

// The text that a cleanup signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) writes on the error stream
// once it has removed the temporaries, before the process ends as the signal ends it: what the
// interrupted work leaves behind (the converter: old files kept, or all files new). Empty: none.
// The handlers are installed here, so that a signal before the first output says it as well.
void set_interrupt_message(const std::string& text);

// Abandons every output still open for replacement (a run ending by an error): their
// temporaries are removed and their commits do nothing.
void abandon_all_replacements();

// The temporaries' names, and the process in the name of one of this machine (nullopt for any
// other name).
std::string temporary_name(const std::string& file_name, long pid, long count);
std::optional<long> temporary_process(const std::string& name);
// The number the next temporary's name is tried with first (tests place files at that name).
long next_temporary_count();

// A file kept aside while a set of files is replaced together (the converter's staged
// outputs): a second name ".<name>.qex2vyk-<machine>-<pid>.old" of the file at name (a hard
// link, or a copy created new where the folder takes no link), registered like a temporary so
// that a signal removes it; removed by a later run when its process is gone, as a temporary is.
// Empty, with errno set, when it cannot be made.
std::string keep_aside(const std::string& name);
// Puts a file kept aside back under its name; false with errno set when it cannot.
bool put_back(const std::string& kept, const std::string& name);
// Removes a file kept aside (no longer needed).
void drop_kept(const std::string& kept);
std::string kept_name(const std::string& file_name, long pid);
std::optional<long> kept_process(const std::string& name);

// The record of a set of renames under way (the converter's staged files put in place together):
// ".<batch>.qex2vyk-<machine>-<pid>.renames" beside the files. Its first line names the batch,
// its second the process (its number, its start time, the boot, the machine, the user), then a
// line for each file: its name, its staged temporary and its second name kept aside ("-" where no
// file stood at the name), with the identities (device, inode, size, modification time to the
// nanosecond) of the staged file and of the file kept; its last line counts the renames. It is
// written and put on the disk before the first rename and removed once the last is done, before
// the second names are dropped, and a cleanup signal removes it with them. A process killed
// meanwhile (SIGKILL of its group) leaves it, and a later run puts the old set back from it (see
// put_back_and_remove_stale) instead of removing the second names as stale.
struct StagedRename {
    std::string name, temporary, kept;  // kept empty: no file stood at the name
};
// Writes the record for the files (all in the folder of batch); the path of the record, empty
// with errno set when it cannot be written.
std::string record_renames(const std::string& batch, const std::vector<StagedRename>& files);
// The renames of the record are done: the record goes.
void drop_renames_record(const std::string& record);
// Has the system write the folder of the file name (its entries: renames, removals) to the disk.
void sync_folder_of(const std::string& name);
// A file of a conversion still under way in folder: a record of renames, or a staged temporary
// of a file of a conversion to batch list `batch` (its batch list, its structure, geometry and
// data files, its profile files, vyk.ord), of a process of this machine other than this one that
// still runs. "the record R of process N" or "the file F that process N stages"; empty when none
// stands there.
std::string conversion_under_way(const std::string& folder, const std::string& batch);
std::string renames_record_name(const std::string& batch_file_name, long pid);
// The process of process group `group` that still runs (no zombie) and has the record of
// renames under way in folder ("" the working folder): the converter, or a program a wrapper of
// it started; 0 when there is none.
long renames_under_way(const std::string& folder, long group);
// Whether the process exists and is no zombie.
bool process_runs(long pid);

// A set of renames of a process that has ended, undone by put_back_and_remove_stale: the batch
// list its record names, the record and its process, how many files were put back and how many
// new ones removed, and what could not be undone (empty when all was; else the record and the
// second names stay).
struct UndoneRenames {
    std::string batch, record;
    long pid = 0;
    int put_back = 0, removed = 0;
    std::string failed;
};
// Cleans a folder ("" the working folder) of what processes of this machine that no longer
// exist left there, once per folder and run: first the renames they left unfinished are undone
// (each said on the screen), the old set of files put back where each name holds exactly the
// file the record names (each record locked against another run putting it back at the same
// time); then their temporaries and second names are removed, but for those of a process whose
// record stays. Returns the renames undone.
std::vector<UndoneRenames> put_back_and_remove_stale(const std::string& folder);
// Why the batch list batch_file (a file name) in folder must not be read, or (batch_file empty)
// why no conversion may write into folder: a record of renames stays there (one that is not
// whole, not this user's or machine's, of a process that still runs or cannot be told ended, or
// that could not be wholly undone), naming it and what the user can do. Empty when none stays.
// Cleans the folder first (put_back_and_remove_stale).
std::string renames_refusal(const std::string& folder, const std::string& batch_file);

// Why the file at name must not be read: a record of renames that stays in its folder, or in
// the folder of the file its links lead to (see renames_refusal), names it, or names the file it
// is under another name (a link, a second name); empty when none does. The folder is cleaned
// first (put_back_and_remove_stale). Every file the run reads is checked so, whatever batch list
// names it.
std::string half_replaced_read(const std::string& name);

// While it lives the signals that remove the temporaries wait: a set of renames is done whole
// before a signal ends the process.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t saved_;
};

// SIGXFSZ and SIGPIPE are ignored (where their action is the default one), so that a write past
// the file-size limit or into a closed pipe fails (EFBIG, EPIPE) and the run ends with its
// message and its temporaries removed, instead of being killed with them left.
void ignore_write_signals();

}  // namespace vyk::platform
