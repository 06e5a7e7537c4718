// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarSymbolArt.h"

#include <map>

namespace vt {

namespace {

// Holds seven SVG drawings as text and looks them up by symbol name. Each drawing uses a 20 by 20
// view box and carries the word COLOR wherever a stroke or fill colour belongs. sidebarSymbolSVG
// hands the text back with that word still in it, so a caller has to put a real colour in its
// place before rendering. A new symbol needs both a drawing here and an entry in the lookup table.
constexpr const char* kPerson2 = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<circle cx="7.5" cy="6.5" r="3" fill="none" stroke="COLOR" stroke-width="1.6"/>
<path d="M2 17c0-3.3 2.5-5.5 5.5-5.5S13 13.7 13 17z" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linejoin="round"/>
<circle cx="14" cy="5.5" r="2.5" fill="none" stroke="COLOR" stroke-width="1.4"/>
<path d="M14.6 10.3c2.4 0.3 4.1 2.3 4.1 5.2h-3.8" fill="none" stroke="COLOR" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)";

// The shoulders' lower curve ends at y 17.8, which is also the ring's inner edge (10 + 8.6 - 0.8),
// so the filled shape meets the ring without a gap.
constexpr const char* kPersonCropCircle = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<circle cx="10" cy="10" r="8.6" fill="none" stroke="COLOR" stroke-width="1.6"/>
<circle cx="10" cy="8" r="3" fill="COLOR"/>
<path d="M4.6 15.6c1.2-2.1 3.1-3.3 5.4-3.3s4.2 1.2 5.4 3.3c-1.4 1.4-3.3 2.2-5.4 2.2s-4-0.8-5.4-2.2z" fill="COLOR"/>
</svg>)";

// Both outlines end at y 17.5 (3 + 14.5 and 7.5 + 10), so the two devices stand on one line; move
// or resize them together.
constexpr const char* kIpadAndIphone = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<rect x="1.5" y="3" width="11.5" height="14.5" rx="1.8" fill="none" stroke="COLOR" stroke-width="1.5"/>
<rect x="13.8" y="7.5" width="5" height="10" rx="1.2" fill="none" stroke="COLOR" stroke-width="1.4"/>
<path d="M6 15.2h2.5M15.5 15.6h1.6" stroke="COLOR" stroke-width="1.2" stroke-linecap="round"/>
</svg>)";

constexpr const char* kDesktopComputer = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<rect x="1.5" y="2.5" width="17" height="11.5" rx="1.6" fill="none" stroke="COLOR" stroke-width="1.6"/>
<path d="M8 14.2l-0.7 3.3M12 14.2l0.7 3.3M5.5 17.6h9" stroke="COLOR" stroke-width="1.6" stroke-linecap="round"/>
</svg>)";

// The folder is two open strokes from (1.5, 15.5): one runs round the top and stops at y 8.8 on
// the right, the other stops at x 9.3 on the bottom. The corner left open is where the filled
// badge sits.
constexpr const char* kFolderBadgePersonCrop = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<path d="M1.5 15.5V4.6c0-0.9 0.7-1.6 1.6-1.6h4l1.6 1.8h7.3c0.9 0 1.6 0.7 1.6 1.6v2.4" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linejoin="round"/>
<path d="M1.5 15.5c0 0.9 0.7 1.5 1.6 1.5h6.2" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linecap="round"/>
<circle cx="14.6" cy="11.6" r="2.2" fill="COLOR"/>
<path d="M10.6 18.5c0.4-2.2 2-3.5 4-3.5s3.6 1.3 4 3.5z" fill="COLOR"/>
</svg>)";

// Same open folder outline as above. The eight teeth are separate strokes around (14.6, 14); they
// start about 3 units out, under the ring's outer edge at 3.35, so they look attached to it.
constexpr const char* kFolderBadgeGearshape = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<path d="M1.5 15.5V4.6c0-0.9 0.7-1.6 1.6-1.6h4l1.6 1.8h7.3c0.9 0 1.6 0.7 1.6 1.6v2.4" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linejoin="round"/>
<path d="M1.5 15.5c0 0.9 0.7 1.5 1.6 1.5h6.2" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linecap="round"/>
<circle cx="14.6" cy="14" r="2.6" fill="none" stroke="COLOR" stroke-width="1.5"/>
<path d="M14.6 9.6v1.4M14.6 17v1.4M10.2 14h1.4M17.6 14h1.4M11.5 10.9l1 1M16.7 16.1l1 1M11.5 17.1l1-1M16.7 11.9l1-1" stroke="COLOR" stroke-width="1.4" stroke-linecap="round"/>
</svg>)";

// The shackle starts at y 10.6, just below the lock body's top at 10.4, so the two shapes overlap
// and no gap shows.
constexpr const char* kLockDoc = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<path d="M4 1.8h7.6l4.4 4.4v10.9c0 0.6-0.5 1.1-1.1 1.1H4c-0.6 0-1.1-0.5-1.1-1.1V2.9c0-0.6 0.5-1.1 1.1-1.1z" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linejoin="round"/>
<path d="M11.4 2v4.4H16" fill="none" stroke="COLOR" stroke-width="1.3" stroke-linejoin="round"/>
<rect x="6.4" y="10.4" width="6.2" height="4.8" rx="0.9" fill="COLOR"/>
<path d="M7.6 10.6V9.2a1.9 1.9 0 0 1 3.8 0v1.4" fill="none" stroke="COLOR" stroke-width="1.3"/>
</svg>)";

}  // namespace

QByteArray sidebarSymbolSVG(const QString& name) {
    // Built once, on the first call, and only read afterwards. The values point at string
    // constants, which live as long as the program.
    static const std::map<QString, const char*> art = {
        {QStringLiteral("person.2"), kPerson2},
        {QStringLiteral("person.crop.circle"), kPersonCropCircle},
        {QStringLiteral("ipad.and.iphone"), kIpadAndIphone},
        {QStringLiteral("desktopcomputer"), kDesktopComputer},
        {QStringLiteral("folder.badge.person.crop"), kFolderBadgePersonCrop},
        {QStringLiteral("folder.badge.gearshape"), kFolderBadgeGearshape},
        {QStringLiteral("lock.doc"), kLockDoc},
    };
    const auto it = art.find(name);
    // The QByteArray constructor copies the text, so a caller can replace COLOR in its result
    // without touching the shared drawing.
    return it == art.end() ? QByteArray() : QByteArray(it->second);
}

}  // namespace vt
