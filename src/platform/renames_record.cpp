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
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// modification time to the nanosecond; and the kind of file ('f' regular, 'l' link, 'd' folder,
// 'o' other), which a record does not hold.
struct Identity {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0;
    char kind = '-';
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
    id.kind = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'o';
    return id;
}

// The same file, unchanged: every number of the record.
bool exact(const Identity& a, const Identity& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
// One file (edited or not): device and inode.
bool same_inode(const Identity& a, const Identity& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}
// Another file of the same size and modification time to the nanosecond: a copy that kept the
// time (cp -a, a folder copied after the kill), or the kept copy of a folder without hard links.
bool copy_of(const Identity& a, const Identity& b) {
    return a.exists && b.exists && !same_inode(a, b) && a.size == b.size && a.seconds == b.seconds &&
           a.nanoseconds == b.nanoseconds;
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
    std::string path;    // the record itself
    std::string folder;  // the folder it stands in
    RecordName parts;
    unsigned long long start = 0;
    bool start_known = false;
    bool older = false;  // of the older form: no process line, no end line, the staged device and inode only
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

// The file of the folder that a hidden name of process pid (of the record's machine) keeps or
// stages: "a.dat" for ".a.dat.qex2vyk-HOST-PID.old" and ".a.dat.vyk-HOST-PID-3.tmp"; empty for
// any other name.
std::string hidden_name_of(const std::string& entry, const RecordName& r, bool kept) {
    const std::string tail = (kept ? std::string(record_mark) : std::string(".vyk-")) + r.machine + "-" +
                             std::to_string(r.pid) + (kept ? ".old" : "-");
    if (entry.size() < 2 || entry.front() != '.') return {};
    if (kept) {
        if (entry.size() <= tail.size() + 1 || !entry.ends_with(tail)) return {};
        return entry.substr(1, entry.size() - 1 - tail.size());
    }
    if (!entry.ends_with(".tmp")) return {};
    const std::size_t at = entry.rfind(tail);
    if (at == std::string::npos || at < 2) return {};
    unsigned long long n = 0;
    if (!number_of(std::string_view(entry).substr(at + tail.size(), entry.size() - 4 - at - tail.size()), n)) return {};
    return entry.substr(1, at - 1);
}

// The old versions kept beside the files by the record's process, as they stand in the folder:
// "  .a.dat.qex2vyk-HOST-PID.old (of a.dat), ...", or that none is.
std::string kept_versions(const std::string& folder, const RecordName& r) {
    std::string list;
    for (const std::string& entry : folder_entries(folder))
        if (const std::string of = hidden_name_of(entry, r, true); !of.empty())
            list += (list.empty() ? "" : ", ") + join_path(folder, entry) + " (of " + of + ")";
    return list.empty() ? std::string("no old version is kept beside them")
                        : "the old versions kept beside them are " + list;
}

// What the user does with a record that cannot be used: the files checked, the record removed.
std::string remove_record_todo(const Record& rec) {
    return "put the files of the batch as you want them (" + kept_versions(rec.folder, rec.parts) +
           ": rename one to its name to have that old version back), then remove " + rec.path +
           " (the old versions still kept are then removed)";
}

Look unusable(const Record& rec, const std::string& why) {
    Look l;
    l.why = why;
    l.todo = remove_record_todo(rec);
    return l;
}

bool same_content(const std::string& a, const std::string& b);

// A record of the older form (each line after the first: the name, its temporary, its second
// name or "-", the staged file's device and inode): its lines, when every one is in that form.
bool older_form(const std::vector<std::string>& lines, Record& rec) {
    std::vector<RecordLine> found;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> w = words_of(lines[i]);
        if (w.size() != 5) return false;
        RecordLine l;
        const auto name = name_of_field(w[0]), temp = name_of_field(w[1]);
        const auto kept = w[2] == "-" ? std::optional<std::string>(std::string()) : name_of_field(w[2]);
        if (!name || !temp || !kept || temporary_process(*temp) != rec.parts.pid ||
            (!kept->empty() && kept_process(*kept) != rec.parts.pid) || !number_of(w[3], l.staged.device) ||
            !number_of(w[4], l.staged.inode))
            return false;
        l.staged.exists = true;
        l.name = *name;
        l.temporary = *temp;
        l.kept = *kept;
        l.old.exists = !kept->empty();
        found.push_back(std::move(l));
    }
    rec.older = true;
    rec.lines = std::move(found);
    return true;
}

// What stands at the names of a line of an older record and what the user does with it; empty
// where nothing is left to do. An older record holds only the staged file's device and inode.
std::string older_line_text(const std::string& folder, const RecordLine& l) {
    const Identity n = identity_of(join_path(folder, l.name)), t = identity_of(join_path(folder, l.temporary));
    const std::string kn = l.kept.empty() ? std::string() : join_path(folder, l.kept);
    const Identity k = kn.empty() ? Identity{} : identity_of(kn);
    const bool k_file = k.kind == 'f' || k.kind == 'l';
    if (same_inode(n, l.staged)) {
        if (l.kept.empty())
            return l.name + " is a file the conversion wrote where none stood before: remove it to have the folder "
                            "as it was";
        if (k_file)
            return l.name + " holds the converted file, and its old version is kept as " + kn + ": rename " + kn +
                   " to " + l.name + " to have the old version back";
        return l.name + " holds the converted file, and its old version is gone";
    }
    if (!k_file) return {};
    if (same_inode(n, k)) return l.name + " was not replaced (" + kn + " is a second name of it): remove " + kn;
    if (!n.exists)
        return l.name + " is gone, and an old version of it is kept as " + kn + ": rename " + kn + " to " + l.name +
               " to have it back, or remove it";
    return l.name + (t.exists ? " was not replaced" : " is not the converted file") + ", and " + kn +
           " holds an old version of it: rename " + kn + " to " + l.name + " to have that version back, or remove it";
}

std::string older_todo(const Record& rec) {
    std::string each;
    for (const RecordLine& l : rec.lines)
        if (const std::string t = older_line_text(rec.folder, l); !t.empty()) each += (each.empty() ? "" : "; ") + t;
    return (each.empty() ? std::string("its files are as they were before the conversion (nothing of it is left to put back)")
                         : "its files are, each: " + each) +
           "; then remove " + rec.path + " (the old versions still kept are then removed)";
}

// Reads and checks a record at path (its name already parsed): whole, a regular file of this
// user and machine, every line in its form; then whether its process has ended.
Look look_at(const std::string& path, const RecordName& parts, Record& rec) {
    rec = Record{};
    rec.path = path;
    const std::size_t slash = path.rfind('/');
    rec.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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
    if (lines.size() >= 2 && !lines[1].starts_with("process ") && older_form(lines, rec)) {
        Look l;
        l.why = "it is of the older form of record (without its process's start and an end line), written by an "
                "older version of the converter, and this version does not put its files back";
        l.todo = older_todo(rec);
        return l;
    }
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

// renameat2 with flags: RENAME_EXCHANGE exchanges the two names, RENAME_NOREPLACE renames
// only onto a free name (EEXIST otherwise). 1 done, 0 where the file system (or the system) does
// not allow it, -1 for another failure (errno set).
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
#define VYK_HAS_RENAMEAT2 1
#else
#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
#endif
int rename_with(const std::string& from, const std::string& to, unsigned flags) {
#if defined(VYK_HAS_RENAMEAT2)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return 1;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    return -1;
#else
    (void)from;
    (void)to;
    (void)flags;
    return 0;
#endif
}
int exchange_names(const std::string& a, const std::string& b) { return rename_with(a, b, RENAME_EXCHANGE); }
int rename_to_free_name(const std::string& from, const std::string& to) {
    return rename_with(from, to, RENAME_NOREPLACE);
}

// What a look at one line of a record found: nothing left to do (settled), a step the put-back
// takes (only when looked at), or what stands at its names and what the user does (text).
struct LineLook {
    bool settled = false;
    bool to_undo = false;
    std::string text;
};

// What one pass over a line of a record decided: look again (a step was taken), nothing of the
// conversion is left at the name (done), or the look ends here (stop: settled, a step left to the
// put-back, or what stands at its names and what the user does).
enum class Pass { again, done, stop };

// The names of one line of a record and what stands at them at this pass. Each pass looks again
// at every name, so a step a program or an earlier put-back took in between is taken up.
struct LineUndo {
    const Record& rec;
    const RecordLine& l;
    bool act;
    UndoneRenames& u;
    std::string target, staged, second, keep_or_remove_record, kept_is_other;
    LineLook look;
    Identity at, temp, kept;
    bool has_old = false, kept_file = false, temp_stands = false;

    LineUndo(const Record& r, const RecordLine& line, bool acting, UndoneRenames& undone)
        : rec(r), l(line), act(acting), u(undone), target(join_path(r.folder, line.name)),
          staged(join_path(r.folder, line.temporary)),
          second(line.kept.empty() ? std::string() : join_path(r.folder, line.kept)),
          keep_or_remove_record("or keep it as it is and, once every file is as you want it, remove " + r.path),
          kept_is_other(second + " is not the old version the conversion kept (it was changed after the kill)"),
          has_old(!line.kept.empty()) {}

    void look_again() {
        at = identity_of(target);
        temp = identity_of(staged);
        kept = second.empty() ? Identity{} : identity_of(second);
        kept_file = kept.kind == 'f' || kept.kind == 'l';
        // At the temporary's own name only the staged file stands (never the old one), so a copy
        // of it there is it even where the old one has its size and time.
        temp_stands = temp.kind == 'f' && (is_staged(temp) || same_inode(temp, l.staged) || copy_of(temp, l.staged));
    }
    // A copy is taken for one recorded file only where it cannot be the other (a staged file and
    // an old one of one size and time, on a file system of coarse times, take no copy).
    bool is_staged(const Identity& x) const {
        return exact(x, l.staged) ||
               (copy_of(x, l.staged) && !(has_old && (same_inode(x, l.old) || copy_of(x, l.old))));
    }
    bool is_old(const Identity& x) const {
        return has_old &&
               (exact(x, l.old) || (copy_of(x, l.old) && !same_inode(x, l.staged) && !copy_of(x, l.staged)));
    }
    Pass fail(const std::string& what) {
        look.text = what + ": " + std::strerror(errno);
        return Pass::stop;
    }
    Pass settled() {
        look.settled = true;
        return Pass::stop;
    }
    Pass unsettled(std::string text) {
        look.text = std::move(text);
        return Pass::stop;
    }
    // A step to take: looked at only, the line is left to the put-back.
    bool take() {
        if (!act) look.to_undo = true;
        return act;
    }
    std::string gone_text(const std::string& how) const {
        return l.name + " is gone (" + how + ")" +
               (is_old(kept) ? ", and its old version is kept as " + second + ": rename " + second + " to " + l.name +
                                   " to have it back, or remove it"
                             : "; " + kept_is_other + ": rename it to " + l.name +
                                   " if it is the version you want, or move it to a name of your own, or remove it");
    }
    Pass without_old();
    Pass with_old();
    Pass never_replaced();
    Pass converted_at_name();
    Pass put_back_exchanged_out();
};

// A name where no file stood before the conversion.
Pass LineUndo::without_old() {
    if (temp_stands && !is_staged(temp))
        return unsettled("the file the conversion wrote as " + l.name + ", edited after the kill, stands at " + staged +
                         ": rename it to a name of your own to keep it, or remove it");
    if (temp_stands || !at.exists) {
        // Never renamed (what stands at the name is the user's), or removed.
        if (!temp_stands && !temp.exists) return settled();
        if (!take()) return Pass::stop;
        if (is_staged(temp) && ::unlink(staged.c_str()) != 0 && errno != ENOENT)
            return fail(l.name + "'s temporary " + staged + " could not be removed");
        return settled();
    }
    if (!is_staged(at))
        return unsettled(l.name + " stays: it is not the file the conversion wrote (it was changed after the kill), "
                                  "and no file stood at its name before: remove it to have the folder as it was "
                                  "before the conversion, " + keep_or_remove_record);
    if (!take()) return Pass::stop;
    // Moved to the free name of its temporary and checked there: a file a program wrote at the
    // name meanwhile is moved back, not removed.
    const int moved = rename_to_free_name(target, staged);
    if (moved < 0) return fail(l.name + " could not be removed");
    if (moved == 0) {
        if (::unlink(target.c_str()) != 0) return fail(l.name + " could not be removed");
        ++u.removed;
        return Pass::again;
    }
    if (is_staged(identity_of(staged))) {
        if (::unlink(staged.c_str()) != 0) return fail(l.name + " could not be removed");
        ++u.removed;
    } else if (rename_to_free_name(staged, target) != 1 && ::rename(staged.c_str(), target.c_str()) != 0) {
        return fail(l.name + " was changed while it was removed, and could not be put back from " + staged);
    }
    return Pass::again;
}

// The file exchanged out to the second name is removed only while it is the converted file; one
// that a program changed or put at the name meanwhile goes back to the name.
Pass LineUndo::put_back_exchanged_out() {
    if (is_staged(identity_of(second))) {
        if (::unlink(second.c_str()) != 0)
            return fail(l.name + "'s converted file at " + second + " could not be removed");
        ++u.put_back;
    } else if (exchange_names(second, target) != 1) {
        return fail(l.name + " was changed while it was put back, and could not be exchanged back from " + second);
    }
    return Pass::again;
}

// A name the conversion never renamed over (its staged file still stands at its temporary).
Pass LineUndo::never_replaced() {
    if (!at.exists) {
        if (!kept_file) return Pass::done;
        return unsettled(gone_text("removed after the kill; the conversion had not replaced it"));
    }
    // The staged file stands at its temporary, so a copy of the old one's size and time at the
    // second name is that old version.
    if (kept_file && !same_inode(at, kept) && !is_old(kept) && !copy_of(kept, l.old))
        return unsettled(l.name + " was not replaced by the conversion; " + kept_is_other +
                         ": move it to a name of your own to keep it, or remove it");
    if (!kept_file) return Pass::done;
    if (!take()) return Pass::stop;
    if (::unlink(second.c_str()) != 0) return fail(l.name + "'s old version " + second + " could not be removed");
    return Pass::again;
}

// The converted file at its name: its old version is put back (the names exchanged).
Pass LineUndo::converted_at_name() {
    if (kept_file && is_old(kept)) {
        if (!take()) return Pass::stop;
        const int swapped = exchange_names(second, target);
        if (swapped < 0) return fail(l.name + " could not be put back");
        if (swapped == 0) {
            if (::rename(second.c_str(), target.c_str()) != 0) return fail(l.name + " could not be put back");
            ++u.put_back;
            return Pass::again;
        }
        return put_back_exchanged_out();
    }
    if (kept_file)
        return unsettled(l.name + " stays the converted file: its old version was changed after the kill (" + second +
                         " is not the file kept): rename " + second + " to " + l.name +
                         " if it is the version you want, or put the version you want at " + l.name + " and move " +
                         second + " to a name of your own or remove it");
    return unsettled(l.name + " stays the converted file: its old version " +
                     (kept.exists ? std::string("was changed after the kill (a ") +
                                        (kept.kind == 'd' ? "folder" : "file that is no regular file") + " stands at " +
                                        second + ")"
                                  : std::string("is gone (removed after the kill)")) +
                     ": put the version of " + l.name + " you want at its name, " + keep_or_remove_record);
}

// A name that held a file before the conversion, its old version kept at the second name.
Pass LineUndo::with_old() {
    // The middle of an exchange: the old version at the name, the converted file at the second
    // name (exchanged back where it changed meanwhile).
    if (kept_file && is_old(at) && (is_staged(kept) || same_inode(kept, l.staged))) {
        if (!take()) return Pass::stop;
        return put_back_exchanged_out();
    }
    if (temp_stands) return never_replaced();
    if (is_staged(at)) return converted_at_name();
    if (!kept_file) return Pass::done;  // the name holds its old version, the user's file or none
    if (at.exists && (same_inode(at, kept) || (is_old(kept) && (is_old(at) || same_content(target, second))))) {
        // The old version at the name: its second name goes.
        if (!take()) return Pass::stop;
        if (::unlink(second.c_str()) != 0) return fail(l.name + "'s old version " + second + " could not be removed");
        return Pass::again;
    }
    if (!at.exists) return unsettled(gone_text("removed after the kill"));
    if (!is_old(kept))
        return unsettled(l.name +
                         (is_old(at) ? " holds its old version"
                                     : " stays: it is neither the file the conversion wrote nor the old one") +
                         "; " + kept_is_other + ": move it to a name of your own to keep it, or remove it");
    // (Edited in place or replaced cannot be told apart: a new file may get the inode of the one
    // it replaced.)
    return unsettled(l.name + " stays: it is neither the file the conversion wrote nor the old one (it was changed "
                              "after the kill), and its old version is kept as " + second + ": rename " + second +
                     " to " + l.name + " to have the old version back (what stands at " + l.name +
                     " now is then lost), or remove " + second + " to keep " + l.name + " as it is");
}

// One line of a record undone (act) or only looked at. Each step leaves a state that a later
// look takes up where this one stopped, with or without hard links, so that a put-back cut off
// at any point is finished by the next run:
// - A staged temporary that still stands at its own name was never renamed: its name holds what
//   the user has, and the temporary and the old version kept go (the kept version only where it
//   is the name's second name, or the copy kept, unchanged).
// - A name that holds exactly the staged file gets its old version back (the names exchanged,
//   and the file exchanged out checked: changed meanwhile, it is exchanged back), or is removed
//   where no file stood before (moved to its temporary's name first, and checked).
// - A name that holds its old version (one file under both names, or the same text where the
//   folder took no second name) loses the second name.
// A file is taken for a recorded one when it is that file unchanged, or a copy of it that kept
// its size and time (a folder copied with cp -a after the kill). Anything else at a name is the
// user's and stays, and so does the old version kept for it; the text then says per file what
// stands there and what to do. A line is settled once neither its temporary nor its old version
// kept stands and its name does not hold the converted file (unchanged, or edited where no file
// stood before); the record goes once every line is.
LineLook undo_line(const Record& rec, const RecordLine& l, bool act, UndoneRenames& u) {
    LineUndo line(rec, l, act, u);
    int pass = 0;
    for (; pass < 6; ++pass) {
        line.look_again();
        const Pass p = line.has_old ? line.with_old() : line.without_old();
        if (p == Pass::stop) return line.look;
        if (p == Pass::done) break;
    }
    if (pass == 6) {
        line.look.text = l.name + " changed while it was put back: run again";
        return line.look;
    }
    // Nothing of the conversion is left at the name; a temporary that still stands goes.
    const Identity temp = identity_of(line.staged);
    if (temp.exists && (exact(temp, l.staged) || copy_of(temp, l.staged))) {
        if (!act) {
            line.look.to_undo = true;
            return line.look;
        }
        if (::unlink(line.staged.c_str()) != 0 && errno != ENOENT) {
            line.fail(l.name + "'s temporary " + line.staged + " could not be removed");
            return line.look;
        }
    }
    line.look.settled = true;
    return line.look;
}

// The process that holds a lock of the file of this device and inode (from /proc/locks): 0 when
// it cannot be told.
long lock_holder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words_of(line);
        // "1: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF"; a waiter's line has "->" after the number.
        unsigned long long pid = 0;
        if (w.size() >= 6 && w[1] == "FLOCK" && w[5] == id && number_of(w[4], pid)) return long(pid);
    }
    return 0;
}

// A record locked against another run's put-back of it while it lives (flock of the record
// itself, exclusive to put back, shared to look): one put-back of a record at a time. A run that
// has to wait for another says so, naming its process. A record that another run has put back
// (and removed) meanwhile is gone. Only a regular file is opened; where the file system takes no
// such lock the put-back goes on without it.
class LockedRecord {
public:
    LockedRecord(const std::string& path, bool exclusive, const std::string& batch) {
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
        const int how = exclusive ? LOCK_EX : LOCK_SH;
        int r = 0;
        while ((r = ::flock(fd_, how | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (r != 0 && errno == EWOULDBLOCK) {
            struct stat locked {};
            const long holder = ::fstat(fd_, &locked) == 0 ? lock_holder(locked) : 0;
            screen(" The run waits for the put-back of " +
                   (holder > 0 ? "process " + std::to_string(holder) : std::string("another run")) +
                   ", which puts back the files of batch list " + batch + " from the record " + path);
            while (::flock(fd_, how) != 0 && errno == EINTR) {
            }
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
        const LockedRecord lock(path, true, join_path(folder, parts.batch));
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
            if (LineLook f = undo_line(rec, l, true, u); !f.settled) failed.push_back(std::move(f.text));
        for (const std::string& f : failed) u.failed += (u.failed.empty() ? "" : "; ") + f;
        const std::string head = " The files of batch list " + join_path(folder, parts.batch) +
                                 " were being replaced by process " + std::to_string(parts.pid) +
                                 ", which ended before it was done";
        const std::string counts =
            std::to_string(u.put_back) + " put back, " + std::to_string(u.removed) + " new removed";
        // The renames that put the old files back reach the disk before the record that could
        // redo them goes: a power cut between the two then finds the record and the old set.
        if (failed.empty()) sync_folder_of(path);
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

namespace {

// Why the record at entry of folder keeps its batch from being read; empty when it is gone.
std::string record_refusal(const std::string& folder, const std::string& entry, const RecordName& parts,
                           std::vector<std::string>* names = nullptr) {
    const std::string path = join_path(folder, entry);
    const LockedRecord lock(path, false, join_path(folder, parts.batch));
    if (lock.gone()) return {};
    Record rec;
    Look look = look_at(path, parts, rec);
    if (look.gone) return {};
    if (names) {
        // The files the record names: those of its lines, or, where it cannot be read whole,
        // its batch list, the first word of each line that is a name, and every file its process
        // keeps or stages beside them.
        names->push_back(parts.batch);
        for (const RecordLine& l : rec.lines) names->push_back(l.name);
        if (rec.lines.empty() || (!look.undoable && look.why.starts_with("it is not whole"))) {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            for (int i = 0; std::getline(in, line) && i < 1000000; ++i) {
                const std::vector<std::string> w = words_of(line);
                if (i > 0 && !w.empty())
                    if (const auto n = name_of_field(w[0])) names->push_back(*n);
            }
            for (const std::string& e : folder_entries(folder))
                for (const bool kept : {true, false})
                    if (const std::string of = hidden_name_of(e, parts, kept); !of.empty()) names->push_back(of);
        }
    }
    if (look.undoable) {
        UndoneRenames u;
        std::string failed;
        bool to_undo = false;
        for (const RecordLine& l : rec.lines) {
            const LineLook f = undo_line(rec, l, false, u);
            to_undo = to_undo || f.to_undo;
            if (!f.settled && !f.to_undo) failed += (failed.empty() ? "" : "; ") + f.text;
        }
        if (failed.empty() && !to_undo) {
            look.why = "its files are as they were before the conversion";
            look.todo = "run again to have the record removed";
        } else if (failed.empty()) {
            look.why = "it is left";
            look.todo = "run again to have the old files put back";
        } else {
            look.why = "it could not be wholly undone: " + failed;
            look.todo = "do for each file as said, and the next run puts back the rest and removes the record; or put "
                        "the files of the batch as you want them, then remove " + path +
                        " (the old versions still kept are then removed)";
        }
    }
    return "a conversion killed while it replaced the files of batch list " + join_path(folder, parts.batch) +
           " left the record " + path + ", and its files may be half replaced: " + look.why + "; " + look.todo;
}

// The records of a folder (as records_in), listed again when the folder has changed, but at most
// once a second while it keeps changing: the run's own files change the folder at each write, and
// listing it before each file read (11423 times for a batch of 300 samples in a folder of 3300
// files that holds one record) would slow the run many times over. A record gone since it was
// listed is found gone when it is looked at; one that appears while the run goes on belongs to a
// conversion started meanwhile, which the look and the read cannot be kept apart from anyway.
const std::vector<std::pair<std::string, RecordName>>& folder_records(const std::string& folder) {
    struct Seen {
        std::string folder;
        dev_t device;
        ino_t inode;
        struct timespec changed;
        std::vector<std::pair<std::string, RecordName>> records;
        std::chrono::steady_clock::time_point listed;
    };
    static std::vector<Seen> seen;
    static const std::vector<std::pair<std::string, RecordName>> none;
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return none;
    const auto now = std::chrono::steady_clock::now();
    for (Seen& s : seen)
        if (s.folder == folder) {
            const bool same_folder = s.device == st.st_dev && s.inode == st.st_ino;
            if (same_folder && ((s.changed.tv_sec == st.st_mtim.tv_sec && s.changed.tv_nsec == st.st_mtim.tv_nsec) ||
                                now - s.listed < std::chrono::seconds(1)))
                return s.records;
            s = {folder, st.st_dev, st.st_ino, st.st_mtim, records_in(folder), now};
            return s.records;
        }
    seen.push_back({folder, st.st_dev, st.st_ino, st.st_mtim, records_in(folder), now});
    return seen.back().records;
}

}  // namespace

std::string renames_refusal(const std::string& folder, const std::string& batch_file) {
    put_back_and_remove_stale(folder);
    for (const auto& [entry, parts] : records_in(folder)) {
        if (!batch_file.empty() && parts.batch != batch_file) continue;
        if (std::string r = record_refusal(folder, entry, parts); !r.empty()) return r;
    }
    return {};
}

std::string half_replaced_read(const std::string& name) {
    // The folder of the name as given, and the folder of the file its links lead to.
    std::vector<std::string> folders;
    auto folder_of = [](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    };
    folders.push_back(folder_of(name));
    // Only a link at the name leads to another folder (links among the folders of the path lead
    // to the same folder that the name's own folder is).
    struct stat at {};
    if (::lstat(name.c_str(), &at) == 0 && S_ISLNK(at.st_mode))
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            folders.push_back(folder_of(real));
            std::free(real);
        }
    struct stat read {};
    bool exists = false;
    std::string given;
    for (const std::string& folder : folders) {
        if (folder_records(folder).empty()) continue;
        if (given.empty()) {
            given = own_name(name);
            exists = ::stat(name.c_str(), &read) == 0;
        }
        put_back_and_remove_stale(folder);
        // Copied: the put-back may have changed the folder, and the list with it.
        const std::vector<std::pair<std::string, RecordName>> records = folder_records(folder);
        for (const auto& [entry, parts] : records) {
            // What a record names (each name made whole, and the file at it) and why it refuses,
            // looked at once while the record is unchanged.
            struct Named {
                std::string path;
                Identity record;
                std::set<std::string> names;
                std::set<std::pair<unsigned long long, unsigned long long>> files;
                std::string refusal;
            };
            static std::vector<Named> looked;
            const std::string path = join_path(folder, entry);
            const Identity now = identity_of(path);
            auto it = std::find_if(looked.begin(), looked.end(), [&](const Named& n) { return n.path == path; });
            if (it == looked.end() || !exact(it->record, now) || it->record.kind != now.kind) {
                if (it == looked.end()) it = looked.insert(looked.end(), Named{path, now, {}, {}, {}});
                std::vector<std::string> names;
                it->record = now;
                it->refusal = record_refusal(folder, entry, parts, &names);
                it->names.clear();
                it->files.clear();
                for (const std::string& n : names) {
                    const std::string at = join_path(folder, n);
                    it->names.insert(own_name(at));
                    if (const Identity id = identity_of(at); id.exists) it->files.insert({id.device, id.inode});
                }
            }
            if (it->refusal.empty()) continue;
            if (it->names.contains(given) ||
                (exists && it->files.contains({static_cast<unsigned long long>(read.st_dev),
                                               static_cast<unsigned long long>(read.st_ino)})))
                return it->refusal;
        }
    }
    return {};
}

void sync_folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    while (::fsync(dir) != 0 && errno == EINTR) {
    }
    ::close(dir);
}

namespace {
// Whether a file of that name is one the converter writes for batch list `batch` (stem: its name
// without ".spc"): the list, vyk.ord, a structure STEMsN.str, a data or geometry file
// STEMsNgM.dat/.geo, or a profile of the list's first three characters (run01.prf). The files a
// run of another list writes meanwhile (run10.spx while run1.xml is converted) are not.
bool converted_name(const std::string& of, const std::string& batch, const std::string& stem) {
    if (of == batch || of == "vyk.ord") return true;
    if (of.ends_with(".prf")) return of.size() > 3 && of.compare(0, 3, stem, 0, 3) == 0;
    auto digits_end = [&](std::size_t at) {
        while (at < of.size() && of[at] >= '0' && of[at] <= '9') ++at;
        return at;
    };
    if (!of.starts_with(stem + "s")) return false;
    const std::size_t sample = digits_end(stem.size() + 1);
    if (sample == stem.size() + 1) return false;
    if (of.compare(sample, std::string::npos, ".str") == 0) return true;
    if (sample >= of.size() || of[sample] != 'g') return false;
    const std::size_t spectrum = digits_end(sample + 1);
    return spectrum > sample + 1 && (of.compare(spectrum, std::string::npos, ".dat") == 0 ||
                                     of.compare(spectrum, std::string::npos, ".geo") == 0);
}
}  // namespace

std::string conversion_under_way(const std::string& folder, const std::string& batch) {
    const std::string stem = batch.size() > 4 ? batch.substr(0, batch.size() - 4) : batch;
    for (const std::string& entry : folder_entries(folder)) {
        if (const std::optional<RecordName> parts = record_name_parts(entry)) {
            if (parts->machine == machine_name() && parts->pid != ::getpid() && process_runs(parts->pid))
                return "the record " + join_path(folder, entry) + " of process " + std::to_string(parts->pid);
            continue;
        }
        const std::optional<long> pid = temporary_process(entry);
        if (!pid || *pid == ::getpid() || !process_runs(*pid)) continue;
        const std::string of = hidden_name_of(entry, RecordName{batch, machine_name(), *pid}, false);
        if (converted_name(of, batch, stem))
            return "the file " + join_path(folder, entry) + " that process " + std::to_string(*pid) + " stages";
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
