// A folder of the run's own for the files it exchanges with an outside program that reads and
// writes fixed names in its working folder (the SRIM stopping module's "sr.in" and "sr.out"):
// two runs that share the parent folder then never share one of these files.
//
// The folder is made new (exclusive, mode 0700) in the parent under a temporary's name,
// ".<stem>.vyk-<machine>-<pid>-<n>.tmp" (temporary_name of output_file.hpp), another number
// when the name is taken. remove() (and the destructor) deletes what is in it (files and links,
// never what a link points to) and the folder itself: everything in it was made by this run or
// by the program it started there. A cleanup signal (an interrupt, a hang-up, a termination)
// removes the folder as it removes the run's temporaries: the files named through file() and
// then the folder itself (a signal handler may only remove names it was given beforehand). A
// folder of this form that a process killed without its cleanup left behind (SIGKILL, a power
// cut) is removed by a later run that makes one in the same parent, once the process no longer
// exists on this machine (as stale temporaries are); remove_stale_work_folders does it for any
// run that uses the parent, such as one that takes its values from a cache there and starts no
// program.
#pragma once

#include <string>
#include <vector>

namespace vyk::platform {

// Removes the folders of this form in parent that a process of this machine that no longer
// exists left behind (owned by this user), once per parent and run.
void remove_stale_work_folders(const std::string& parent);

class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { remove(); }

    // Makes the folder in parent (which must exist). False with errno set when it cannot be
    // made (a folder that is read only, a parent that does not exist).
    bool create(const std::string& parent, const std::string& stem);
    bool exists() const { return !path_.empty(); }
    // The folder's full name with a trailing "/" (empty before create and after remove).
    const std::string& path() const { return path_; }
    // The full name of a file that this run or its program writes in the folder (the program's
    // names are fixed): a cleanup signal removes it before the folder.
    std::string file(const std::string& name);
    // Deletes what is in the folder and the folder; false (errno set) when something stays.
    bool remove() noexcept;

private:
    std::string path_;
    std::vector<int> signal_slots_;  // the names a cleanup signal removes (the folder first)
};

}  // namespace vyk::platform
