// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"

#include <Qt>

#include <cstdint>

class QKeyEvent;

namespace vt {

// Qt's keys and modifiers in the grid's terms: ⌘ is Ctrl, ⌥ is Alt, ⌃ is Meta.
std::uint64_t gridModifiers(Qt::KeyboardModifiers modifiers);
// The hardware key code (GridKeyCode) of a key, or −1 for a key the grid has no code for.
// The digit row, bare or with Shift, goes by the key's place (`nativeScanCode`, the X key
// code; 0 when unknown), so its keys rate and label alike on every layout; with Ctrl, Alt,
// AltGr or Meta, and for every other key, the Qt key it types decides. The Trash key goes by
// its place alone, and is no key at all with Ctrl, Alt, AltGr or Meta. Qt::KeypadModifier
// picks the keypad's own codes where it has them.
int gridKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode = 0);
GridKeyEvent gridKeyEvent(const QKeyEvent& event);
// Shift, Ctrl, Alt, Meta and the like pressed on their own: they change the modifiers of
// other keys and are no key press for the grid.
bool isModifierKey(int qtKey);

}  // namespace vt
