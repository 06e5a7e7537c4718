// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

namespace platform {
class DispatchTimer;
class ElidedLabel;
}

// The thin line at the foot of the sidebar's folder list that shows while thumbnails are
// being made anywhere in the program: a spinner and "Cache: N in queue · M running · file".
// It polls the thumbnail cache and the background scheduler every 0.8 s on the main queue
// and takes no space while both are idle.
class CacheProgressStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPollInterval = 0.8;  // seconds

    struct Counts {
        std::int64_t queued = 0;      // the cache's two work lists
        std::int64_t pending = 0;     // the background scheduler's backlog
        std::int64_t generating = 0;  // levels under way
        std::optional<std::string> currentPath;
    };
    // Reads the counts on the main thread without waiting on a work queue. Default: the
    // shared thumbnail cache and scheduler.
    using CountsReader = std::function<Counts()>;

    explicit CacheProgressStrip(CountsReader reader = {}, QWidget* parent = nullptr);
    ~CacheProgressStrip() override;

    const std::string& text() const { return text_; }
    platform::ElidedLabel* label() const { return label_; }
    void tick();

private:
    CountsReader reader_;
    std::string text_;
    platform::ElidedLabel* label_ = nullptr;
    std::unique_ptr<platform::DispatchTimer> timer_;
};

}  // namespace vt
