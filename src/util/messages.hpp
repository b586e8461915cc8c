// How the program ends a run and where its messages go.
//
// An error the program cannot repair ends the run through stop_run(message): it throws RunStop,
// which only the top of the program catches (run_to_exit_status); it prints the message and
// exits with status 1. A normal end that carries a message (finish_run) exits 0. Library code
// never calls exit or abort.
//
// Screen lines go to standard output; "screen and log" lines go to the screen and, while a
// sample's log file is open, to it as well. Tests may redirect both streams.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vyk {

// The text as a message shows it: each control character but the tab and the line end as a
// terminal shows it (^@ for a NUL byte, ^C for code 3, ^? for DEL, M-^[ and M-^E for the C1
// controls U+009B and U+0085 in their UTF-8 form), so that a word or a line
// quoted from a damaged file is shown whole, and a NUL byte cannot end the message early.
// Text already shown so ("^@") stays as it is. A text quoted from a file into a message
// (line_ends_too) shows its line ends too (^J, ^M): a message line holds no line end of a file.
std::string printable_text(std::string_view text, bool line_ends_too = false);

// The message is kept as printable_text makes it: what() gives all of it.
class RunStop : public std::runtime_error {
public:
    RunStop(std::string message, int status)
        : std::runtime_error(printable_text(message)), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// Ends the run because of an error: exit status 1.
[[noreturn]] void stop_run(std::string message);
// Ends the run normally (exit status 0), printing the message first when it is not empty.
[[noreturn]] void finish_run(std::string message = {});

// Ends the run (status 1) because a file gave a value the program cannot use:
// " File <file>: <what> <value> cannot be used (<rule>)". The value is written as the program
// holds it ("nan", "inf", "-100", "1e+30"); the rule says what the value must be.
[[noreturn]] void stop_bad_value(std::string_view file, std::string_view what, double value,
                                 std::string_view rule);
// A number as the messages on bad values write it: nan, inf, -inf, or the shortest %g form.
std::string value_text(double value);

// Ends the run (status 1) because a file could not be written in full (a full disk, a
// file-size limit, a failed close): " File <file> could not be written in full (<reason>)",
// the reason being the system's text for the error number (none when it is 0).
[[noreturn]] void stop_write_failure(std::string_view file, int error);
// A write failure found where the run cannot be ended at once (a file closed while the run is
// already ending, a writer released without its close): the first one is kept, and the top of
// the program ends with status 1 and its message a run that would otherwise end with status 0.
void note_write_failure(std::string_view file, int error);
// The message of the first write failure kept by note_write_failure; empty when none was.
const std::string& pending_write_failure();
// Forgets the kept write failure (tests).
void clear_write_failure();

// One line of the program's own texts and numbers, no word of a file in it, to the screen as
// it stands: only a word that comes from a file can hold a control character, so the line is
// not scanned for one. For the lines a calculation prints at every simulation (the PIXE
// results); a line that quotes a file goes through screen.
void screen_own_line(std::string_view line);

// Every line below goes out as printable_text makes it.
// One line (a newline is added) to the screen.
void screen(std::string_view line);
// Text without a newline (a prompt that leaves the line open).
void screen_open(std::string_view text);
// One line to the screen, written only where it goes at once: to standard output and to
// standard error (once where both are one terminal, pipe or file), each skipped when it would
// wait. For a line said while an interrupt is being handled: the reader of a piped screen may
// have stopped reading (a full pipe would hold the run), or be ended by the same Ctrl-C (under
// "vyk ... | tee log" the pipe still has room, and the line would go where nobody reads it; a
// pipe without a reader fails the write with EPIPE, since the program ignores SIGPIPE).
void screen_without_waiting(std::string_view line);
// One line to the screen and, while a log is open, to the log.
void screen_and_log(std::string_view line);
// As screen_and_log for a line that belongs in the sample's log although it comes before the
// log is opened (the structure is read first): while no log is open the line is held and written
// into the next log opened.
void screen_and_log_held(std::string_view line);
// One line to the log only (nothing while no log is open).
void log_line(std::string_view line);

// The sample's log file: opened (created or rewritten) at the sample's set-up, closed at its end.
// It is started as a new file under its name (platform::OutputMode::grow: another name of an
// old log keeps its content) and grows with each line on disk at once, so that a run that is
// stopped keeps its log; a log that names a file the run reads is refused by the output
// primitive.
// A log that cannot be opened ends the run, and so does a line or a close it does not take;
// the log is then dropped first, so that the message ending the run goes to the screen only.
void open_log(const std::string& path);
void close_log();
bool log_is_open();

// Redirection for tests: nullptr restores standard output / the file log.
void set_screen_stream(std::ostream* os);
void set_log_stream(std::ostream* os);

}  // namespace vyk
