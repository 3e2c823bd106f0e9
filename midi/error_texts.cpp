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

constexpr std::array<ErrorText, 16> ERROR_TEXTS{{
    {MMSYSERR_ERROR, "ERROR", ""},
    {MMSYSERR_BADDEVICEID, "BADDEVICEID", ""},
    {MMSYSERR_NOTENABLED, "NOTENABLED", ""},
    {MMSYSERR_ALLOCATED, "ALLOCATED", ""},
    {MMSYSERR_INVALHANDLE, "指定されたデバイス ハンドルが無効です。", "error3"},
    {MMSYSERR_NODRIVER, "NODRIVER", ""},
    {MMSYSERR_NOMEM, "メモリの割り当てまたはロックができません。", ""},
    {MMSYSERR_NOTSUPPORTED, "NOTSUPPORTED", ""},
    {MMSYSERR_BADERRNUM, "BADERRNUM", ""},
    {MMSYSERR_INVALFLAG, "INVALFLAG", ""},
    {MMSYSERR_INVALPARAM, "INVALPARAM", "error4"},
    {MMSYSERR_HANDLEBUSY, "HANDLEBUSY", ""},
    {MMSYSERR_INVALIDALIAS, "INVALIDALIAS", ""},
    {MMSYSERR_LASTERROR, "LASTERROR", ""},
    {MIDIERR_UNPREPARED, DEVICE_OPEN_FAILED_TEXT, "error2"},
    {MIDIERR_NOTREADY, DEVICE_OPEN_FAILED_TEXT, "error1"},
}};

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

std::optional<std::string_view> gsSendErrorText(MidiResult code) {
    const ErrorText* row = find(code);
    if (row == nullptr || row->dataSet.empty()) {
        return std::nullopt;
    }
    return row->dataSet;
}

}  // namespace tonvel
