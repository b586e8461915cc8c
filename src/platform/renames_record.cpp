// The record of the converter's renames and the put-back after a conversion killed during them
// (see output_file.hpp). The put-back rolls the renames back rather than forward: the old files
// are the ones that were on the disk before the conversion (their second names are links to
// them), while the staged new ones may not have reached it before a power cut, and a conversion
// that did not end is simply run again.
//
// What holds by construction:
// - A name is renamed over or removed only while it holds exactly the file the record names
//   (device, inode, size and modification time to the nanosecond); anything else at a name is
//   the user's and stays, and the record then stays too.
// - A record is acted on only when it is whole (every line in its form, the end line with the
//   count), a regular file of this user written on this machine, and its process has ended (its
//   number held by no process, or by one of another start time or boot, or by a zombie, which
//   runs no code). Any other record makes the batch it names refused, and the hidden names of its
//   process are not removed as stale while it exists.
// - Each step of the put-back leaves a state the put-back takes as done, so that a put-back cut
//   off is finished by the next; one put-back of a record at a time (a lock on the record).
// - A record stays until the folder is as it was; a conversion into a folder that holds a record
//   is refused, so that a record is never applied over a newer conversion.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform_internal.hpp"
#include "util/messages.hpp"

namespace vyk::platform {
namespace {

const char* const record_mark = ".qex2vyk-";
const char* const record_suffix = ".renames";
const char* const record_head = "renames under way of ";
const std::size_t record_size_limit = std::size_t(64) << 20;

// A name of a file in a record: bytes that would end a field (blanks, control characters) and
// "%" written as "%XX".
std::string field_of(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    for (const unsigned char c : name) {
        if (c > ' ' && c != '%' && c != 0x7f) {
            r.push_back(char(c));
            continue;
        }
        r.push_back('%');
        r.push_back(hex[c >> 4]);
        r.push_back(hex[c & 15]);
    }
    return r.empty() ? std::string("-") : r;
}

// The name of a field: nullopt for a field not in that form, or for a name that is no plain name
// of a file in the folder (empty, "." or "..", a "/" or a control character in it).
std::optional<std::string> name_of_field(std::string_view f) {
    std::string r;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            r.push_back(f[i]);
            continue;
        }
        int v = 0;
        for (std::size_t k = i + 1; k <= i + 2; ++k) {
            if (k >= f.size()) return std::nullopt;
            const char c = f[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        r.push_back(char(v));
        i += 2;
    }
    if (r.empty() || r == "." || r == "..") return std::nullopt;
    for (const unsigned char c : r)
        if (c < ' ' || c == 0x7f || c == '/') return std::nullopt;
    return r;
}

bool number_of(std::string_view s, unsigned long long& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// What identifies a file at a name (lstat: a link is itself): device, inode, size and
// modification time to the nanosecond.
struct Identity {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const std::string& path) {
    Identity id;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<unsigned long long>(st.st_size);
    id.seconds = static_cast<unsigned long long>(st.st_mtim.tv_sec);
    id.nanoseconds = static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    return id;
}

std::string identity_words(const Identity& id) {
    if (!id.exists) return "- - - - -";
    return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.size) + " " +
           std::to_string(id.seconds) + " " + std::to_string(id.nanoseconds);
}

// Five words from w[at]: an identity, or five "-" (none) where none is allowed.
bool identity_from(const std::vector<std::string>& w, std::size_t at, bool none_allowed, Identity& id) {
    id = Identity{};
    bool all_none = true;
    for (std::size_t k = at; k < at + 5; ++k) all_none = all_none && w[k] == "-";
    if (all_none) return none_allowed;
    unsigned long long v[5];
    for (std::size_t k = 0; k < 5; ++k)
        if (!number_of(w[at + k], v[k])) return false;
    id = {true, v[0], v[1], v[2], v[3], v[4]};
    return true;
}

// The facts of a process from /proc/PID/stat (Linux): its state letter, its group and its start
// time (clock ticks after boot, field 22).
struct ProcessFacts {
    bool known = false;  // /proc/PID/stat read
    bool absent = false;  // no such process (the kernel says so)
    char state = '?';
    long group = 0;
    unsigned long long start = 0;
};

ProcessFacts facts_of(long pid) {
    ProcessFacts f;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) {
        std::ifstream self("/proc/self/stat");
        if (self) f.absent = true;  // /proc is there and has no such process
        else f.absent = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (!self && !f.absent && ::kill(static_cast<pid_t>(pid), 0) == 0) {
            const pid_t g = ::getpgid(static_cast<pid_t>(pid));
            if (g > 0) f.group = g;
        }
        return f;
    }
    // The command name in parentheses may hold blanks and ")": the fields follow the last ")".
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return f;
    const std::vector<std::string> w = words_of(text.substr(close + 1));
    // w[0] is field 3 (the state), w[2] field 5 (the group), w[19] field 22 (the start time).
    unsigned long long group = 0;
    if (w.size() < 20 || w[0].size() != 1 || !number_of(w[2], group) || !number_of(w[19], f.start)) return f;
    f.known = true;
    f.state = w[0][0];
    f.group = long(group);
    return f;
}

std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!(in >> id) || id.empty()) return "-";
    return field_of(id);
}

// The parts of a record's name ".<batch>.qex2vyk-<machine>-<pid>.renames", of any machine.
struct RecordName {
    std::string batch, machine;
    long pid = 0;
};

std::optional<RecordName> record_name_parts(const std::string& name) {
    const std::string_view n(name);
    const std::string_view suffix(record_suffix), mark(record_mark);
    if (n.size() < 2 + mark.size() + 3 + suffix.size() || n.front() != '.' || !n.ends_with(suffix)) return std::nullopt;
    const std::string_view body = n.substr(0, n.size() - suffix.size());
    const std::size_t dash = body.rfind('-');
    unsigned long long pid = 0;
    if (dash == std::string_view::npos || !number_of(body.substr(dash + 1), pid) || pid == 0 || pid > 4194304)
        return std::nullopt;
    const std::size_t at = body.substr(0, dash).rfind(mark);
    if (at == std::string_view::npos || at < 2 || at + mark.size() >= dash) return std::nullopt;
    RecordName r;
    r.batch = std::string(body.substr(1, at - 1));
    r.machine = std::string(body.substr(at + mark.size(), dash - at - mark.size()));
    r.pid = long(pid);
    return r;
}

// One line of a record: a name, its staged temporary, its second name kept aside (empty where no
// file stood at the name), and the identities of the staged file and of the file kept.
struct RecordLine {
    std::string name, temporary, kept;
    Identity staged, old;
};

struct Record {
    std::string path;  // the record itself
    RecordName parts;
    unsigned long long start = 0;
    bool start_known = false;
    std::string boot;
    std::vector<RecordLine> lines;
};

// What a look at a record found: whether its renames can be undone now, and if not, why not and
// what the user can do.
struct Look {
    bool undoable = false;
    bool gone = false;  // the record is no longer there (another run has put its files back)
    std::string why, todo;
};

std::string kept_form(const RecordName& r) {
    return ".NAME" + std::string(record_mark) + r.machine + "-" + std::to_string(r.pid) + ".old";
}

// What the user does with a record that cannot be used: the files checked, the record removed.
std::string remove_record_todo(const std::string& path, const RecordName& r) {
    return "put the files of the batch as you want them (the old version of each replaced file is kept beside it "
           "as " + kept_form(r) + "), then remove " + path + " (the old versions kept are then removed)";
}

Look unusable(const Record& rec, const std::string& why) {
    Look l;
    l.why = why;
    l.todo = remove_record_todo(rec.path, rec.parts);
    return l;
}

// Reads and checks a record at path (its name already parsed): whole, a regular file of this
// user and machine, every line in its form; then whether its process has ended.
Look look_at(const std::string& path, const RecordName& parts, Record& rec) {
    rec = Record{};
    rec.path = path;
    rec.parts = parts;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        Look l;
        if (errno == ENOENT) l.gone = true;
        else l = unusable(rec, std::string("it cannot be read (") + std::strerror(errno) + ")");
        return l;
    }
    if (S_ISDIR(st.st_mode)) return unusable(rec, "it is a folder, not a record");
    if (S_ISLNK(st.st_mode)) return unusable(rec, "it is a link, not a record");
    if (!S_ISREG(st.st_mode)) return unusable(rec, "it is not a regular file");
    if (st.st_uid != ::geteuid())
        return unusable(rec, "it belongs to another user (user number " + std::to_string(st.st_uid) + ")");
    if (parts.machine != machine_name())
        return unusable(rec, "it was written on machine " + parts.machine + ", where its conversion may still run");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat fst {};
    if (fd < 0 || ::fstat(fd, &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino ||
        !S_ISREG(fst.st_mode) || std::size_t(fst.st_size) > record_size_limit) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (fd < 0 && err == ENOENT) {
            Look l;
            l.gone = true;
            return l;
        }
        return unusable(rec, fd < 0 ? std::string("it cannot be read (") + std::strerror(err) + ")"
                                    : std::string("it is not whole (it changed while it was read, or is too large)"));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return unusable(rec, std::string("it cannot be read (") + std::strerror(err) + ")");
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > record_size_limit) break;
    }
    ::close(fd);
    if (text.empty()) return unusable(rec, "it is empty");
    if (text.back() != '\n') return unusable(rec, "it is not whole (its last line is cut off)");
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    auto damaged = [&](std::size_t i) { return unusable(rec, "it is not whole (line " + std::to_string(i + 1) + " is damaged)"); };
    // Line 1: the batch; line 2: the process, its start, the boot, the machine, the user.
    if (!lines[0].starts_with(record_head)) return damaged(0);
    const std::optional<std::string> batch = name_of_field(std::string_view(lines[0]).substr(std::strlen(record_head)));
    if (!batch || *batch != parts.batch) return damaged(0);
    if (lines.size() < 3) return unusable(rec, "it is not whole (it ends before its end line)");
    const std::vector<std::string> p = words_of(lines[1]);
    unsigned long long pid = 0, uid = 0;
    if (p.size() != 10 || p[0] != "process" || !number_of(p[1], pid) || long(pid) != parts.pid || p[2] != "started" ||
        p[4] != "boot" || p[6] != "on" || p[7] != parts.machine || p[8] != "by" || !number_of(p[9], uid) ||
        uid != st.st_uid)
        return damaged(1);
    rec.start_known = p[3] != "-";
    if (rec.start_known && !number_of(p[3], rec.start)) return damaged(1);
    rec.boot = p[5];
    // The end line: the count of the lines between.
    const std::vector<std::string> e = words_of(lines.back());
    unsigned long long count = 0;
    if (e.size() != 4 || e[0] != "end" || e[1] != "of" || !number_of(e[2], count) || e[3] != "renames")
        return unusable(rec, "it is not whole (it ends before its end line)");
    if (count != lines.size() - 3) return unusable(rec, "it is not whole (its end line counts " + std::to_string(count) +
                                                             " renames, it lists " + std::to_string(lines.size() - 3) + ")");
    std::set<std::string> seen;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::vector<std::string> w = words_of(lines[i]);
        if (w.size() != 13) return damaged(i);
        RecordLine l;
        const auto name = name_of_field(w[0]), temp = name_of_field(w[1]);
        const auto kept = w[2] == "-" ? std::optional<std::string>(std::string()) : name_of_field(w[2]);
        if (!name || !temp || !kept || temporary_process(*temp) != parts.pid ||
            (!kept->empty() && kept_process(*kept) != parts.pid))
            return damaged(i);
        l.name = *name;
        l.temporary = *temp;
        l.kept = *kept;
        if (!identity_from(w, 3, false, l.staged) || !identity_from(w, 8, true, l.old) || l.old.exists == l.kept.empty())
            return damaged(i);
        for (const std::string* n : {&l.name, &l.temporary, &l.kept})
            if (!n->empty() && !seen.insert(*n).second) return damaged(i);
        rec.lines.push_back(std::move(l));
    }
    // Whether its process has ended.
    const std::string pid_text = std::to_string(parts.pid);
    const std::string boot_now = boot_id();
    Look l;
    if (rec.boot != "-" && boot_now != "-" && rec.boot != boot_now) {
        l.undoable = true;  // the machine was started again since
        return l;
    }
    const ProcessFacts f = facts_of(parts.pid);
    if (f.absent) l.undoable = true;
    else if (f.known && rec.start_known && f.start != rec.start) l.undoable = true;  // its number given to another
    else if (f.known && rec.start_known && (f.state == 'Z' || f.state == 'X')) l.undoable = true;  // a zombie runs no code
    else if (f.known && rec.start_known) {
        l.why = "its process " + pid_text + " still runs";
        l.todo = "run again once it has ended";
    } else {
        l = unusable(rec, "its process " + pid_text + " cannot be told ended");
    }
    return l;
}

bool same_content(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if (S_ISLNK(sa.st_mode) && S_ISLNK(sb.st_mode)) {
        char la[4096], lb[4096];
        const ssize_t na = ::readlink(a.c_str(), la, sizeof la), nb = ::readlink(b.c_str(), lb, sizeof lb);
        return na >= 0 && na == nb && std::memcmp(la, lb, std::size_t(na)) == 0;
    }
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    char ba[65536], bb[65536];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, std::size_t(fa.gcount())) != 0) return false;
    }
    return fa.eof() && fb.eof();
}

// One line of a record undone (act) or only looked at: the file at the name goes back to what
// it was before the conversion wherever the name holds exactly the staged file the record names;
// a name that already holds the old file is done. Anything else is said in what is returned,
// and nothing of that line is touched.
std::string undo_line(const std::string& folder, const RecordLine& l, bool act, UndoneRenames& u) {
    const std::string target = join_path(folder, l.name);
    const std::string staged = join_path(folder, l.temporary);
    const std::string second = l.kept.empty() ? std::string() : join_path(folder, l.kept);
    const Identity at = identity_of(target);
    auto fail = [&](const std::string& what) {
        return what + ": " + std::strerror(errno);
    };
    auto drop_staged = [&] {
        if (act && identity_of(staged) == l.staged) ::unlink(staged.c_str());
    };
    if (at == l.staged) {
        // Renamed: the old file goes back, or the new one without an old version goes.
        if (!l.kept.empty()) {
            if (identity_of(second) != l.old)
                return l.name + " stays the converted file: its old version " + second +
                       (identity_of(second).exists ? " was changed after the kill" : " is gone");
            if (act) {
                if (::rename(second.c_str(), target.c_str()) != 0) return fail(l.name + " could not be put back");
                ++u.put_back;
            }
        } else if (act) {
            if (::unlink(target.c_str()) != 0) return fail(l.name + " could not be removed");
            ++u.removed;
        }
        return {};
    }
    // Not renamed, or put back already: the name holds the old file (one file under two names,
    // or the same text where the folder took no second name), or none stood there.
    if (l.kept.empty()) {
        if (!at.exists) {
            drop_staged();
            return {};
        }
        return l.name + " stays: it is not the file the conversion wrote (changed after the kill), and no file "
                        "stood at its name before";
    }
    const Identity kept = identity_of(second);
    if (at.exists && !kept.exists && at == l.old) {
        drop_staged();
        return {};
    }
    // One file under both names (edited in place or not), or the same text: the second name goes,
    // and nothing is lost.
    if (at.exists && kept.exists &&
        ((at.device == kept.device && at.inode == kept.inode) || (kept == l.old && same_content(target, second)))) {
        if (act) ::unlink(second.c_str());
        drop_staged();
        return {};
    }
    if (!at.exists) return l.name + " is gone (removed after the kill); the old version is kept as " + second;
    return l.name + " stays: it is neither the file the conversion wrote nor the old one (changed after the "
                    "kill); the old version is kept as " + second;
}

// A record locked against another run's put-back of it while it lives (flock of the record
// itself, exclusive to put back, shared to look): one put-back of a record at a time. A record
// that another run has put back (and removed) meanwhile is gone. Only a regular file is opened;
// where the file system takes no such lock the put-back goes on without it.
class LockedRecord {
public:
    LockedRecord(const std::string& path, bool exclusive) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            gone_ = errno == ENOENT;
            return;
        }
        if (!S_ISREG(st.st_mode)) return;  // said as it is by look_at
        fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            gone_ = errno == ENOENT;
            return;
        }
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat now {}, locked {};
        if (::fstat(fd_, &locked) != 0 || ::lstat(path.c_str(), &now) != 0 || now.st_dev != locked.st_dev ||
            now.st_ino != locked.st_ino)
            gone_ = true;
    }
    ~LockedRecord() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedRecord(const LockedRecord&) = delete;
    LockedRecord& operator=(const LockedRecord&) = delete;
    bool gone() const { return gone_; }

private:
    int fd_ = -1;
    bool gone_ = false;
};

// Every record-named entry of the folder, with its name parsed.
std::vector<std::pair<std::string, RecordName>> records_in(const std::string& folder) {
    std::vector<std::pair<std::string, RecordName>> r;
    for (const std::string& entry : folder_entries(folder))
        if (const std::optional<RecordName> parts = record_name_parts(entry)) r.push_back({entry, *parts});
    return r;
}

}  // namespace

std::vector<UndoneRenames> put_back_killed_renames(const std::string& folder, std::vector<long>& kept_back) {
    std::vector<UndoneRenames> undone;
    for (const auto& [entry, parts] : records_in(folder)) {
        const std::string path = join_path(folder, entry);
        const LockedRecord lock(path, true);
        if (lock.gone()) continue;
        Record rec;
        const Look look = look_at(path, parts, rec);
        if (look.gone) continue;
        kept_back.push_back(parts.pid);
        if (!look.undoable) continue;
        UndoneRenames u;
        u.batch = parts.batch;
        u.record = path;
        u.pid = parts.pid;
        std::vector<std::string> failed;
        for (const RecordLine& l : rec.lines)
            if (std::string f = undo_line(folder, l, true, u); !f.empty()) failed.push_back(std::move(f));
        for (const std::string& f : failed) u.failed += (u.failed.empty() ? "" : "; ") + f;
        const std::string head = " The files of batch list " + join_path(folder, parts.batch) +
                                 " were being replaced by process " + std::to_string(parts.pid) +
                                 ", which ended before it was done";
        const std::string counts =
            std::to_string(u.put_back) + " put back, " + std::to_string(u.removed) + " new removed";
        if (failed.empty() && ::unlink(path.c_str()) == 0) {
            kept_back.pop_back();
            screen(head + ": the old files are put back (" + counts + ")");
        } else {
            if (failed.empty()) u.failed = std::string("the record could not be removed: ") + std::strerror(errno);
            screen(head + ", and not all could be put back (" + counts + "): " + u.failed + "; the record " + path +
                   " and the old files kept aside stay");
        }
        undone.push_back(std::move(u));
    }
    return undone;
}

std::string renames_refusal(const std::string& folder, const std::string& batch_file) {
    put_back_and_remove_stale(folder);
    for (const auto& [entry, parts] : records_in(folder)) {
        if (!batch_file.empty() && parts.batch != batch_file) continue;
        const std::string path = join_path(folder, entry);
        const LockedRecord lock(path, false);
        if (lock.gone()) continue;
        Record rec;
        Look look = look_at(path, parts, rec);
        if (look.gone) continue;
        if (look.undoable) {
            UndoneRenames u;
            std::string failed;
            for (const RecordLine& l : rec.lines)
                if (std::string f = undo_line(folder, l, false, u); !f.empty())
                    failed += (failed.empty() ? "" : "; ") + f;
            look.why = failed.empty() ? "it is left" : "it could not be wholly undone: " + failed;
            look.todo = failed.empty() ? "run again to have the old files put back"
                                       : "rename each old version kept to its name to have the old set back (the "
                                         "next run then removes the record), or " +
                                             remove_record_todo(path, parts);
        }
        return "a conversion killed while it replaced the files of batch list " + join_path(folder, parts.batch) +
               " left the record " + path + ", and its files may be half replaced: " + look.why + "; " + look.todo;
    }
    return {};
}

std::string renames_record_name(const std::string& batch_file_name, long pid) {
    return "." + batch_file_name + record_mark + machine_name() + "-" + std::to_string(pid) + record_suffix;
}

long renames_under_way(const std::string& folder, long group) {
    for (const auto& [entry, parts] : records_in(folder)) {
        if (parts.machine != machine_name()) continue;
        const ProcessFacts f = facts_of(parts.pid);
        if (f.absent || f.state == 'Z' || f.state == 'X') continue;
        if (f.group == group || parts.pid == group) return parts.pid;
    }
    return 0;
}

bool process_runs(long pid) {
    const ProcessFacts f = facts_of(pid);
    return !f.absent && f.state != 'Z' && f.state != 'X';
}

std::string record_renames(const std::string& batch, const std::vector<StagedRename>& files) {
    std::string folder, file;
    const std::size_t slash = batch.rfind('/');
    folder = slash == std::string::npos ? std::string() : batch.substr(0, slash + 1);
    file = batch.substr(folder.size());
    const ProcessFacts self = facts_of(::getpid());
    std::string text = record_head + field_of(file) + "\n";
    text += "process " + std::to_string(::getpid()) + " started " +
            (self.known ? std::to_string(self.start) : std::string("-")) + " boot " + boot_id() + " on " +
            machine_name() + " by " + std::to_string(::geteuid()) + "\n";
    for (const StagedRename& f : files) {
        auto in_folder = [&](const std::string& path, std::string& name) {
            if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
            name = path.substr(folder.size());
            return name.find('/') == std::string::npos;
        };
        std::string name, temp, kept;
        const Identity staged = identity_of(f.temporary);
        const Identity old = f.kept.empty() ? Identity{} : identity_of(f.kept);
        if (!in_folder(f.name, name) || !in_folder(f.temporary, temp) || (!f.kept.empty() && !in_folder(f.kept, kept)) ||
            !staged.exists || (!f.kept.empty() && !old.exists)) {
            errno = EINVAL;
            return {};
        }
        text += field_of(name) + " " + field_of(temp) + " " + (kept.empty() ? std::string("-") : field_of(kept)) + " " +
                identity_words(staged) + " " + identity_words(old) + "\n";
    }
    text += "end of " + std::to_string(files.size()) + " renames\n";
    const std::string record = folder + renames_record_name(file, ::getpid());
    OutputFile out;
    // On the disk, with its name, before the first rename.
    if (!out.open(record, OutputMode::replace) || !out.write(text) || !out.sync()) return {};
    const SignalHold hold;
    if (!out.commit()) return {};
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    if (remove_at_signal(record, false) < 0) {
        ::unlink(record.c_str());
        errno = ENOMEM;
        return {};
    }
    return record;
}

}  // namespace vyk::platform
