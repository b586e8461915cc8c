#include "qex/qex_state.hpp"

#include "util/messages.hpp"

#include "util/ftext.hpp"

namespace vyk {

QexCom QEXCOM;

QexAllocationInjection& qex_injected_allocation_failure() {
    static QexAllocationInjection injection;
    return injection;
}

bool qex_injected_failure_due(std::string_view path) {
    QexAllocationInjection& inj = qex_injected_allocation_failure();
    if (inj.path.empty() || inj.path != path) return false;
    if (inj.skip > 0) {
        --inj.skip;
        return false;
    }
    return true;
}

void qex_index_failure(std::string_view what, long index, long extent) {
    throw QexIndexError("index " + std::to_string(index) + " outside " + std::string(what) +
                        " of extent " + std::to_string(extent));
}

void qex_refuse(std::string message) { throw QexRefusal{std::move(message)}; }

void reset_qex_state() {
    if (QEXCOM.qex_file) std::fclose(QEXCOM.qex_file);
    QEXCOM = QexCom{};
}

// A message quotes texts of the file as read, references decoded: a control character among
// them (&#10;, &#13;, &#x9B;) is shown in its caret form, never split the message or overwrite
// it; a message longer than QEX_ERROR is cut at a character's edge.
void set_qex_error(std::string_view message) {
    const std::string shown = printable_text(message, true);
    QEXCOM.QEX_ERROR = fixed(cut_at_character(shown, qex_error_length), qex_error_length);
}

std::string qex_error_text() { return std::string(trim_right(QEXCOM.QEX_ERROR)); }

void begin_qex_call() {
    QEXCOM.QEX_OK = false;
    set_qex_error("");
}

QexText<72>& qex_open_tag(std::int32_t level) {
    return QEXCOM.qex_open_tags.at(static_cast<std::size_t>(level + 2));
}

}  // namespace vyk
