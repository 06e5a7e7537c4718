// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/OFX/OFXParamsValues.h"
#include "Editor/UI/EditViewBinding.h"
#include "Platform/Dispatch/MainQueue.h"

#include <QPointer>

#include <span>

namespace vt {

// A view with the edit views' own way of rendering a developed snapshot, when it has one.
template <class View>
concept HasDevelopedSnapshot = requires(View& v, std::function<void(platform::Picture)> f) {
    // Adapts a concrete edit view to the interface an editor window works with. Most calls go
    // straight to the view, with number lists as doubles on the window's side and floats on the
    // view's. The concepts decide at compile time whether plug-in state and snapshots come from
    // the view itself or from the members and function kept in the binding. The binding only
    // observes the view, and its forwarding methods use the pointer untested, so code that may run
    // after the view is gone checks widget() first.
    v.developedSnapshotWithLongEdge(320, f, true);
};
// A view that keeps the plug-in's parameters as typed OFXParams. The parameter methods below test
// this concept before the dictionary one, so a view that met both would be handled as typed.
template <class View>
concept HasOFXState = requires(View& v, const std::optional<std::string>& s, const std::optional<OFXParams>& p) {
    { v.ofxPluginIdentifier() } -> std::convertible_to<std::optional<std::string>>;
    // Requirements are checked for compiling and never run: `s` given twice and the literal `true`
    // only supply argument types.
    v.setOFXPluginIdentifier(s, s);
    { v.ofxParams() } -> std::convertible_to<std::optional<OFXParams>>;
    v.setOFXParams(p);
    { v.ofxEnabled() } -> std::convertible_to<bool>;
    v.setOFXEnabled(true);
};
// A view that keeps the plug-in's parameters as the film-engine host's dictionary (name →
// array of values) and takes the panel's interactive flag.
template <class View>
concept HasOFXDictionaryState = requires(View& v, const std::optional<std::string>& s,
                                         const std::optional<ValueMap>& p) {
    { v.ofxPluginIdentifier() } -> std::convertible_to<std::optional<std::string>>;
    v.setOFXPluginIdentifier(s, s);
    { v.ofxParams() } -> std::convertible_to<std::optional<ValueMap>>;
    // The second argument is what this concept asks beyond the typed one: the setter has to accept
    // the interactive flag.
    v.setOFXParams(p, true);
    { v.ofxEnabled() } -> std::convertible_to<bool>;
    v.setOFXEnabled(true);
};

// The binding of any edit view that answers the edit views' messages (the own-engine view and
// its Apple-engine twin). A view without film-engine state yet has it held here, so that the
// plug-in a sidecar names survives the window's writes; a view without its own snapshot gets
// `snapshot` (null pictures unless given).
template <class View>
class EditViewBindingFor final : public EditViewBinding {
public:
    using Snapshot = std::function<void(View&, int longEdge, std::function<void(platform::Picture)>)>;

    // An empty `snapshot` is allowed, and a view with its own developedSnapshotWithLongEdge()
    // never uses the one given here.
    explicit EditViewBindingFor(View* view, Snapshot snapshot = {}) : view_(view), snapshot_(std::move(snapshot)) {}

    View* view() const { return view_; }
    // Turns null by itself once the view is destroyed, which makes it the test for whether the
    // other methods may be called.
    QWidget* widget() const override { return view_; }

    std::vector<double> adjustmentValues() const override {
        // The result is kept in a local so that begin() and end() belong to one container even
        // when the view returns by value.
        const auto v = view_->adjustmentValues();
        return {v.begin(), v.end()};
    }
    void setAdjustmentValues(const std::vector<double>& values) override {
        // Narrowing to float can change a value slightly: 0.1 becomes about 0.10000000149, so a
        // value read back should not be compared for exact equality with the double that was set.
        const std::vector<float> v(values.begin(), values.end());
        // The span points into the local vector and is valid only during this call; the view has
        // to copy what it keeps.
        view_->setAdjustmentValues(std::span<const float>(v));
    }
    std::string selectedProfileName() const override { return view_->selectedProfileName(); }
    bool selectProfileNamed(const std::string& name) override { return view_->selectProfileNamed(name); }
    bool preserveHighlights() const override { return view_->preserveHighlights(); }
    bool preserveColors() const override { return view_->preserveColors(); }
    bool printSimulation() const override { return view_->printSimulation(); }
    bool cmykSimulation() const override { return view_->cmykSimulation(); }
    bool denoise() const override { return view_->denoise(); }
    void setPreserveHighlights(bool on) override { view_->setPreserveHighlights(on); }
    void setPreserveColors(bool on) override { view_->setPreserveColors(on); }
    void setPrintSimulation(bool on) override { view_->setPrintSimulation(on); }
    void setCMYKSimulation(bool on) override { view_->setCMYKSimulation(on); }
    void setDenoise(bool on) override { view_->setDenoise(on); }
    std::optional<std::string> lutPath() const override { return view_->lutPath(); }
    std::optional<std::string> lutName() const override { return view_->lutName(); }
    std::optional<std::string> lutResolvedPath() const override { return view_->lutResolvedPath(); }
    void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolved) override {
        view_->setLUTPath(path, name, resolved);
    }
    ShownLUT shownLUT() const override {
        const auto s = view_->lutSelection();
        // Filled by position: path, name, resolved path, domain, enabled. restoreLUT() lists the
        // same order, so a change to the members of ShownLUT must be carried into both.
        return {s.path, s.name, s.resolvedPath, s.domain, s.enabled};
    }
    void previewLUT(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolved) override {
        view_->previewLUTPath(path, name, resolved);
    }
    // Hands back a selection taken with shownLUT(), including the domain and the enabled flag,
    // which previewLUT() does not take.
    void restoreLUT(const ShownLUT& shown) override {
        view_->restoreLUTSelection({shown.path, shown.name, shown.resolvedPath, shown.domain, shown.enabled});
    }
    std::int32_t lutDomain() const override { return view_->lutDomain(); }
    void setLUTDomain(std::int32_t domain) override { view_->setLUTDomain(domain); }
    bool lutEnabled() const override { return view_->lutEnabled(); }
    void setLUTEnabled(bool on) override { view_->setLUTEnabled(on); }
    int getToneCurvePoints(float* xy, int capacity) const override { return view_->getToneCurvePoints(xy, capacity); }
    void setToneCurvePoints(const float* xy, int count) override { view_->setToneCurvePoints(xy, count); }
    float straightenDeg() const override { return view_->straightenDeg(); }
    void setStraightenDeg(float degrees) override { view_->setStraightenDeg(degrees); }
    RawCropRect crop() const override {
        const auto c = view_->crop();
        // Four edges, not an origin with a size; setCrop() passes them in the same order.
        return {c.left, c.top, c.right, c.bottom};
    }
    void setCrop(const RawCropRect& c) override { view_->setCrop(c.left, c.top, c.right, c.bottom); }

    std::optional<std::string> ofxPluginIdentifier() const override {
        // The branch not chosen is discarded for this View, so a view without these methods still
        // compiles.
        if constexpr (HasOFXState<View> || HasOFXDictionaryState<View>) return view_->ofxPluginIdentifier();
        else return heldPlugin_;
    }
    // When the state is held here, an empty identifier counts as no plug-in: setting "" makes
    // ofxPluginIdentifier() return nullopt. The label is dropped in that case, since only the view
    // would have a use for it.
    void setOFXPlugin(const std::optional<std::string>& id, const std::optional<std::string>& label) override {
        if constexpr (HasOFXState<View> || HasOFXDictionaryState<View>) view_->setOFXPluginIdentifier(id, label);
        else heldPlugin_ = id && !id->empty() ? id : std::nullopt;
    }
    std::optional<OFXParams> ofxParams() const override {
        if constexpr (HasOFXState<View>) return view_->ofxParams();
        else if constexpr (HasOFXDictionaryState<View>) {
            // The const reference keeps a returned temporary alive to the end of the block, and
            // avoids a copy if the view returns a reference.
            const auto& params = view_->ofxParams();
            return params ? ofxParamsFromValueMap(*params) : std::nullopt;
        } else return heldParams_;
    }
    // A plain set counts as final, not as a step of a gesture in progress.
    void setOFXParams(const std::optional<OFXParams>& params) override { setOFXParamsInteractive(params, false); }
    // Only a dictionary view receives the interactive flag; the other two kinds store the values
    // the same way either way. Held here, an empty parameter set is stored as nullopt, so a reader
    // has one form of "no parameters" to test.
    void setOFXParamsInteractive(const std::optional<OFXParams>& params, bool interactive) override {
        if constexpr (HasOFXState<View>) view_->setOFXParams(params);
        else if constexpr (HasOFXDictionaryState<View>) view_->setOFXParams(ofxParamsValueMap(params), interactive);
        else heldParams_ = params && !params->empty() ? params : std::nullopt;
    }
    bool ofxEnabled() const override {
        if constexpr (HasOFXState<View> || HasOFXDictionaryState<View>) return view_->ofxEnabled();
        else return heldOFXEnabled_;
    }
    void setOFXEnabled(bool on) override {
        if constexpr (HasOFXState<View> || HasOFXDictionaryState<View>) view_->setOFXEnabled(on);
        else heldOFXEnabled_ = on;
    }

    std::vector<double> colorWheelsValues() const override {
        const auto v = view_->colorWheelsValues();
        return {v.begin(), v.end()};
    }
    void setColorWheelsValues(const std::vector<double>& values) override {
        // Same conversion as in setAdjustmentValues(): the floats live only as long as the call.
        const std::vector<float> v(values.begin(), values.end());
        view_->setColorWheelsValues(std::span<const float>(v));
    }
    std::vector<double> hslCurvePoints() const override {
        const auto v = view_->hslCurvePoints();
        return {v.begin(), v.end()};
    }
    void setHSLCurvePoints(const std::vector<double>& values) override {
        const std::vector<float> v(values.begin(), values.end());
        view_->setHSLCurvePoints(std::span<const float>(v));
    }
    bool wheelsEnabled() const override { return view_->wheelsEnabled(); }
    void setWheelsEnabled(bool on) override { view_->setWheelsEnabled(on); }
    bool hslEnabled() const override { return view_->hslEnabled(); }
    void setHslEnabled(bool on) override { view_->setHslEnabled(on); }
    std::optional<std::string> appliedPresetName() const override { return view_->appliedPresetName(); }
    void setAppliedPresetName(const std::optional<std::string>& name) override { view_->setAppliedPresetName(name); }

    // Picks the source in a fixed order: the view's own snapshot, then the function given at
    // construction, then an empty picture. The completion is moved into whichever is chosen and
    // must not be used here afterwards.
    void developedSnapshot(int longEdge, std::function<void(platform::Picture)> completion,
                           SnapshotDelivery delivery) override {
        if constexpr (HasDevelopedSnapshot<View>) {
            // Only this branch passes the delivery choice on, as a flag that is true for the main
            // queue.
            view_->developedSnapshotWithLongEdge(longEdge, std::move(completion), delivery == SnapshotDelivery::mainQueue);
        } else if (snapshot_) {
            snapshot_(*view_, longEdge, std::move(completion));
        } else {
            // With no source the caller is still answered, on the main queue and with a null
            // picture, so it need not handle a request that never completes.
            platform::onMain([completion = std::move(completion)] { completion({}); });
        }
    }

    void setColorProfileNames(const std::vector<std::string>& names, const std::vector<std::string>& paths) override {
        view_->setColorProfileNames(names, paths);
    }
    void setDeepColorEnabled(bool on) override { view_->setDeepColorEnabled(on); }
    void setEDRTargetHeadroom(double headroom) override { view_->setEDRTargetHeadroom(headroom); }
    void setNeedsRender() override { view_->setNeedsRender(); }
    // Every assignment replaces what the view had, so a second call with a partly filled struct
    // clears the rest. Callers fill in the whole set before installing it.
    void installCallbacks(const EditViewCallbacks& c) override {
        view_->onClose = c.onClose;
        view_->onAdjustmentsChanged = c.onAdjustmentsChanged;
        view_->onOpenColorWheels = c.onOpenColorWheels;
        view_->onOpenHSLCurves = c.onOpenHSLCurves;
        view_->onNavigate = c.onNavigate;
        view_->onToolChanged = c.onToolChanged;
        view_->onCurveFrameChanged = c.onCurveFrameChanged;
        view_->onCurveHistograms = c.onCurveHistograms;
        view_->onChooseLUT = c.onChooseLUT;
        view_->onSaveAlias = c.onSaveAlias;
        view_->onCancel = c.onCancel;
        view_->onXMPFileDropped = c.onXMPFileDropped;
        view_->onChoosePreset = c.onChoosePreset;
        view_->onChooseOFX = c.onChooseOFX;
        view_->onOpenOFXParams = c.onOpenOFXParams;
        view_->onScopeFrameChanged = c.onScopeFrameChanged;
        // The undo provider is optional: a view without this setter compiles and simply gets none.
        if constexpr (requires { view_->setUndoManagerProvider(c.undoManager); })
            view_->setUndoManagerProvider(c.undoManager);
    }
    platform::Rect curveFrame() const override { return view_->curveFrame(); }
    platform::Rect panelViewportFrame() const override { return view_->panelViewportFrame(); }

private:
    // A QPointer, because the binding does not own the view and never deletes it.
    QPointer<View> view_;
    Snapshot snapshot_;
    // The three held members serve only a View that meets neither plug-in concept; for other views
    // they keep their initial values and are not read.
    std::optional<std::string> heldPlugin_;
    std::optional<OFXParams> heldParams_;
    // Starts true, so a plug-in set on a view without this state counts as enabled until
    // setOFXEnabled(false).
    bool heldOFXEnabled_ = true;
};

}  // namespace vt
