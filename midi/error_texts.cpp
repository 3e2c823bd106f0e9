/*
 * Looks up the text shown to the user for a MIDI result code in a fixed table.
 * startupOpenErrorText() gives a row's start-up text, or DEVICE_OPEN_FAILED_TEXT for a code with
 * no row; gsSendErrorText() gives the data-set text, or nothing when the code has no row or that
 * text is empty. Texts are marked with QT_TRANSLATE_NOOP in context MidiErrors, so the table holds
 * source strings and translating them is left to the code that shows them.
 */
#include "midi/error_texts.h"

#include <algorithm>
#include <array>

namespace tonvel {

namespace {

/// What the user is told for each result code: when the start-up open failed with it, and when
/// a data set failed with it (empty: nothing is shown).
struct ErrorText {
    MidiResult code;
    std::string_view startupOpen;
    std::string_view dataSet;
};

// Sixteen rows, one per code; find() takes the first match, so a repeated code would hide its
// later row. Only four codes have a data-set text.
constexpr std::array<ErrorText, 16> ERROR_TEXTS{{
    {MMSYSERR_ERROR, QT_TRANSLATE_NOOP("MidiErrors", "ERROR"), ""},
    {MMSYSERR_BADDEVICEID, QT_TRANSLATE_NOOP("MidiErrors", "BADDEVICEID"), ""},
    {MMSYSERR_NOTENABLED, QT_TRANSLATE_NOOP("MidiErrors", "NOTENABLED"), ""},
    {MMSYSERR_ALLOCATED, QT_TRANSLATE_NOOP("MidiErrors", "ALLOCATED"), ""},
    {MMSYSERR_INVALHANDLE,
     QT_TRANSLATE_NOOP("MidiErrors", "指定されたデバイス ハンドルが無効です。"),
     QT_TRANSLATE_NOOP("MidiErrors", "error3")},
    {MMSYSERR_NODRIVER, QT_TRANSLATE_NOOP("MidiErrors", "NODRIVER"), ""},
    {MMSYSERR_NOMEM, QT_TRANSLATE_NOOP("MidiErrors", "メモリの割り当てまたはロックができません。"),
     ""},
    {MMSYSERR_NOTSUPPORTED, QT_TRANSLATE_NOOP("MidiErrors", "NOTSUPPORTED"), ""},
    {MMSYSERR_BADERRNUM, QT_TRANSLATE_NOOP("MidiErrors", "BADERRNUM"), ""},
    {MMSYSERR_INVALFLAG, QT_TRANSLATE_NOOP("MidiErrors", "INVALFLAG"), ""},
    {MMSYSERR_INVALPARAM, QT_TRANSLATE_NOOP("MidiErrors", "INVALPARAM"),
     QT_TRANSLATE_NOOP("MidiErrors", "error4")},
    {MMSYSERR_HANDLEBUSY, QT_TRANSLATE_NOOP("MidiErrors", "HANDLEBUSY"), ""},
    {MMSYSERR_INVALIDALIAS, QT_TRANSLATE_NOOP("MidiErrors", "INVALIDALIAS"), ""},
    {MMSYSERR_LASTERROR, QT_TRANSLATE_NOOP("MidiErrors", "LASTERROR"), ""},
    {MIDIERR_UNPREPARED, DEVICE_OPEN_FAILED_TEXT, QT_TRANSLATE_NOOP("MidiErrors", "error2")},
    {MIDIERR_NOTREADY, DEVICE_OPEN_FAILED_TEXT, QT_TRANSLATE_NOOP("MidiErrors", "error1")},
}};

// Linear search over the table; null when the code has no row.
const ErrorText* find(MidiResult code) {
    const auto found = std::find_if(ERROR_TEXTS.begin(), ERROR_TEXTS.end(),
                                    [&](const ErrorText& row) { return row.code == code; });
    return found == ERROR_TEXTS.end() ? nullptr : &*found;
}

}  // namespace

std::string_view startupOpenErrorText(MidiResult code) {
    const ErrorText* row = find(code);
    return row != nullptr ? row->startupOpen : DEVICE_OPEN_FAILED_TEXT;
}

// std::nullopt tells the caller to show nothing, e.g. for MMSYSERR_NOMEM, whose data-set text is
// empty.
std::optional<std::string_view> gsSendErrorText(MidiResult code) {
    const ErrorText* row = find(code);
    if (row == nullptr || row->dataSet.empty()) {
        return std::nullopt;
    }
    return row->dataSet;
}

}  // namespace tonvel
