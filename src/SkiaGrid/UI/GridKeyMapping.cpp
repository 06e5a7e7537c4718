// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridKeyMapping.h"

#include "SkiaGrid/Input/GridKeyCode.h"

#include <QKeyEvent>

namespace vt {

namespace {

struct KeyRow {
    int qtKey;
    // A row for the key as the keypad sends it.
    bool keypad;
    int keyCode;
};

// Letters are worked out from their order; everything else is listed.
constexpr int kLetterCodes[26] = {
    kGridKeyA, kGridKeyB, kGridKeyC, kGridKeyD, kGridKeyE, kGridKeyF, kGridKeyG, kGridKeyH, kGridKeyI,
    kGridKeyJ, kGridKeyK, kGridKeyL, kGridKeyM, kGridKeyN, kGridKeyO, kGridKeyP, kGridKeyQ, kGridKeyR,
    kGridKeyS, kGridKeyT, kGridKeyU, kGridKeyV, kGridKeyW, kGridKeyX, kGridKeyY, kGridKeyZ,
};

constexpr KeyRow kKeyTable[] = {
    // Punctuation, unshifted and shifted.
    {Qt::Key_Equal, false, kGridKeyEqual}, {Qt::Key_Plus, false, kGridKeyEqual},
    {Qt::Key_Minus, false, kGridKeyMinus}, {Qt::Key_Underscore, false, kGridKeyMinus},
    {Qt::Key_BracketRight, false, kGridKeyRightBracket}, {Qt::Key_BraceRight, false, kGridKeyRightBracket},
    {Qt::Key_BracketLeft, false, kGridKeyLeftBracket}, {Qt::Key_BraceLeft, false, kGridKeyLeftBracket},
    {Qt::Key_Apostrophe, false, kGridKeyQuote}, {Qt::Key_QuoteDbl, false, kGridKeyQuote},
    {Qt::Key_Semicolon, false, kGridKeySemicolon}, {Qt::Key_Colon, false, kGridKeySemicolon},
    {Qt::Key_Comma, false, kGridKeyComma}, {Qt::Key_Less, false, kGridKeyComma},
    {Qt::Key_Slash, false, kGridKeySlash}, {Qt::Key_Question, false, kGridKeySlash},
    {Qt::Key_Period, false, kGridKeyPeriod}, {Qt::Key_Greater, false, kGridKeyPeriod},
    {Qt::Key_QuoteLeft, false, kGridKeyGrave}, {Qt::Key_AsciiTilde, false, kGridKeyGrave},
    // Editing and navigation.
    {Qt::Key_Return, false, kGridKeyReturn},
    {Qt::Key_Enter, false, kGridKeyKeypadEnter},
    {Qt::Key_Tab, false, kGridKeyTab}, {Qt::Key_Backtab, false, kGridKeyTab},
    {Qt::Key_Space, false, kGridKeySpace},
    {Qt::Key_Backspace, false, kGridKeyDelete},
    {Qt::Key_Escape, false, kGridKeyEscape},
    {Qt::Key_Delete, false, kGridKeyForwardDelete},
    {Qt::Key_Help, false, kGridKeyHelp},
    {Qt::Key_Home, false, kGridKeyHome},
    {Qt::Key_End, false, kGridKeyEnd},
    {Qt::Key_PageUp, false, kGridKeyPageUp},
    {Qt::Key_PageDown, false, kGridKeyPageDown},
    {Qt::Key_Left, false, kGridKeyLeftArrow},
    {Qt::Key_Right, false, kGridKeyRightArrow},
    {Qt::Key_Down, false, kGridKeyDownArrow},
    {Qt::Key_Up, false, kGridKeyUpArrow},
    {Qt::Key_F1, false, kGridKeyF1}, {Qt::Key_F2, false, kGridKeyF2}, {Qt::Key_F3, false, kGridKeyF3},
    {Qt::Key_F4, false, kGridKeyF4}, {Qt::Key_F5, false, kGridKeyF5}, {Qt::Key_F6, false, kGridKeyF6},
    {Qt::Key_F7, false, kGridKeyF7}, {Qt::Key_F8, false, kGridKeyF8}, {Qt::Key_F9, false, kGridKeyF9},
    {Qt::Key_F10, false, kGridKeyF10}, {Qt::Key_F11, false, kGridKeyF11}, {Qt::Key_F12, false, kGridKeyF12},
    // The keypad.
    {Qt::Key_0, true, kGridKeyKeypad0}, {Qt::Key_1, true, kGridKeyKeypad1}, {Qt::Key_2, true, kGridKeyKeypad2},
    {Qt::Key_3, true, kGridKeyKeypad3}, {Qt::Key_4, true, kGridKeyKeypad4}, {Qt::Key_5, true, kGridKeyKeypad5},
    {Qt::Key_6, true, kGridKeyKeypad6}, {Qt::Key_7, true, kGridKeyKeypad7}, {Qt::Key_8, true, kGridKeyKeypad8},
    {Qt::Key_9, true, kGridKeyKeypad9},
    {Qt::Key_Period, true, kGridKeyKeypadDecimal}, {Qt::Key_Comma, true, kGridKeyKeypadDecimal},
    {Qt::Key_Asterisk, true, kGridKeyKeypadMultiply},
    {Qt::Key_Plus, true, kGridKeyKeypadPlus},
    {Qt::Key_Clear, true, kGridKeyKeypadClear},
    {Qt::Key_Slash, true, kGridKeyKeypadDivide},
    {Qt::Key_Enter, true, kGridKeyKeypadEnter},
    {Qt::Key_Minus, true, kGridKeyKeypadMinus},
    {Qt::Key_Equal, true, kGridKeyKeypadEquals},
};

// The digit row by position: X (and Wayland) key codes 10 to 19 are its keys "1" to "0" on
// every layout, whatever they type there ("&" on a French keyboard, ")" for Shift+9 on a
// German one). That holds for the bare keys and with Shift, which some layouts need for their
// digits; with Ctrl, Alt, AltGr or Meta the key stands for the character it types, so Ctrl+-
// on the French "6" key zooms and Ctrl+AltGr+8 on a German keyboard is Ctrl+[.
constexpr std::uint32_t kDigitRowFirstScanCode = 10;
constexpr int kDigitRowCodes[10] = {kGridKey1, kGridKey2, kGridKey3, kGridKey4, kGridKey5,
                                    kGridKey6, kGridKey7, kGridKey8, kGridKey9, kGridKey0};
constexpr int kDigitCodes[10] = {kGridKey0, kGridKey1, kGridKey2, kGridKey3, kGridKey4,
                                 kGridKey5, kGridKey6, kGridKey7, kGridKey8, kGridKey9};

// Qt reports AltGr (ISO level 3) under X11 as the group switch modifier; on some setups it
// comes as Ctrl+Alt, which the other two cover.
constexpr Qt::KeyboardModifiers kTypedCharacterModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;

// The Trash key is a place too: the key that types "\" on a US keyboard (X key code 51),
// whatever it types elsewhere ("*" on a French keyboard, "#" on a German one). A "\" or "|"
// typed anywhere else (French AltGr+8 and AltGr+6, German AltGr+ß) is no Trash key, and
// neither is the key itself with Ctrl, Alt, AltGr or Meta: one key that throws photos away is
// never reached by a chord meant for something else.
constexpr std::uint32_t kTrashKeyScanCode = 51;

int lookUp(int qtKey, bool keypad) {
    for (const KeyRow& row : kKeyTable)
        if (row.qtKey == qtKey && row.keypad == keypad) return row.keyCode;
    return -1;
}

}  // namespace

std::uint64_t gridModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kGridModifierShift;
    if (modifiers & Qt::ControlModifier) flags |= kGridModifierCommand;
    if (modifiers & Qt::AltModifier) flags |= kGridModifierOption;
    if (modifiers & Qt::MetaModifier) flags |= kGridModifierControl;
    return flags;
}

int gridKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    const bool onDigitRow =
        !keypad && nativeScanCode >= kDigitRowFirstScanCode && nativeScanCode < kDigitRowFirstScanCode + 10;
    if (onDigitRow && !(modifiers & kTypedCharacterModifiers))
        return kDigitRowCodes[nativeScanCode - kDigitRowFirstScanCode];
    if (!keypad && nativeScanCode == kTrashKeyScanCode)
        return modifiers & kTypedCharacterModifiers ? -1 : kGridKeyBackslash;
    // Without a native code the character is all there is to go on, and only a bare one.
    if (qtKey == Qt::Key_Backslash || qtKey == Qt::Key_Bar)
        return nativeScanCode == 0 && !keypad && !(modifiers & kTypedCharacterModifiers) ? kGridKeyBackslash : -1;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return kLetterCodes[qtKey - Qt::Key_A];
    // Where the key's place is known, only the digit row's place makes a digit key: a digit from
    // anywhere else (an AltGr level, a layout with digits elsewhere) or typed with Ctrl or AltGr
    // rates nothing. Without a native code the character is all there is to go on.
    if (!keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return nativeScanCode == 0 ? kDigitCodes[qtKey - Qt::Key_0] : -1;
    if (keypad) {
        // Keys the keypad shares with the main block (its arrows with Num Lock off) keep
        // their usual codes.
        if (const int code = lookUp(qtKey, true); code >= 0) return code;
    }
    return lookUp(qtKey, false);
}

bool isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

GridKeyEvent gridKeyEvent(const QKeyEvent& event) {
    GridKeyEvent key;
    key.keyCode = gridKeyCode(event.key(), event.modifiers(), event.nativeScanCode());
    key.modifiers = gridModifiers(event.modifiers());
    key.isRepeat = event.isAutoRepeat();
    return key;
}

}  // namespace vt
