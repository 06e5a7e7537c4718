// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Rect.h"
#include "SkiaRaw/Accessibility/PBRawAXItem.h"
#include "SkiaRaw/Decode/RawDecodePipeline.h"
#include "SkiaRaw/Decode/RawWorkingImages.h"
#include "SkiaRaw/Display/RawDisplaySurface.h"
#include "SkiaRaw/Film/RawFilmEngine.h"
#include "SkiaRaw/Input/RawCamera.h"
#include "SkiaRaw/Input/RawCropGeometry.h"
#include "SkiaRaw/Input/RawToolState.h"
#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Model/PBRawEditModel.h"
#include "SkiaRaw/Model/PBRawEditState.h"
#include "SkiaRaw/Render/PBDevelopSnapshot.h"
#include "SkiaRaw/Save/DevelopedPixels.h"
#include "SkiaRaw/Render/RawPreviewDeveloper.h"
#include "SkiaRaw/Scope/RawScopeUpdater.h"
#include "SkiaRaw/UI/PBCameraRawHost.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QMimeData;
class QNativeGestureEvent;
class QPainter;

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

class PBRawAXElement;
class ScreenDisplayLayer;

// The RAW editor's working surface for one photograph: it holds the develop state of the
// image (PBRawEditModel), draws its frames from a CPU bitmap, lays out its side panel, and
// reports every user decision to its owner through the `on…` callbacks (or a host that takes
// them first). The editor window creates one per window, installs the callbacks, the
// output-profile list and the sidecar's develop settings, and persists what the view reports.
class PBSkiaRawEditView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kClassName = "PBSkiaRawEditView";

    // `url` is the RAW file; `previewSource` another image file to decode instead (a cached
    // preview while the disk holding the RAW file is away).
    PBSkiaRawEditView(const std::filesystem::path& url, const std::optional<std::filesystem::path>& previewSource,
                      QWidget* parent = nullptr);
    explicit PBSkiaRawEditView(const std::filesystem::path& url, QWidget* parent = nullptr)
        : PBSkiaRawEditView(url, std::nullopt, parent) {}
    // The same with the decoders the view decodes through (tests give their own).
    PBSkiaRawEditView(const std::filesystem::path& url, const std::optional<std::filesystem::path>& previewSource,
                      std::shared_ptr<RawDecodeBackend> decoders, QWidget* parent = nullptr);
    ~PBSkiaRawEditView() override;

    // The class name the view's log lines begin with.
    const char* className() const { return className_; }
    RawDecodeEngine decodeEngine() const { return decoder_.engine(); }
    const std::filesystem::path& url() const { return url_; }
    const std::optional<std::filesystem::path>& previewSourceURL() const { return previewSourceURL_; }

    // ---- owner callbacks (each optional)
    std::function<void()> onClose;
    std::function<void()> onSaveAlias;
    std::function<void()> onCancel;
    std::function<void(const std::filesystem::path&)> onXMPFileDropped;
    std::function<void(int step)> onNavigate;
    std::function<void()> onAdjustmentsChanged;
    std::function<void()> onOpenColorWheels;
    std::function<void()> onOpenHSLCurves;
    std::function<void()> onCurveFrameChanged;
    std::function<void(const std::array<float, 64>& before, const std::array<float, 64>& after)> onCurveHistograms;
    std::function<void()> onChoosePreset;
    std::function<void()> onChooseLUT;
    std::function<void()> onChooseOFX;
    std::function<void()> onOpenOFXParams;
    std::function<void()> onScopeFrameChanged;
    // The vectorscope density image and its side (256); none and 0 clear the scope.
    std::function<void(std::shared_ptr<const std::vector<std::uint8_t>>, int count)> onScopeHistogram;
    std::function<void(const std::string& tool)> onToolChanged;

    std::shared_ptr<PBCameraRawHost> host() const { return host_.lock(); }
    void setHost(const std::shared_ptr<PBCameraRawHost>& host) { host_ = host; }

    // The undo manager of the view's window (none: changes are not undoable).
    void setUndoManagerProvider(std::function<std::shared_ptr<platform::UndoManager>()> provider) {
        undoManagerProvider_ = std::move(provider);
    }

    // ---- host forwarders: the host when it answers, else the matching callback
    bool pbHostClose();
    bool pbHostCanNavigate();
    void pbHostNavigate(int step);
    void pbHostAdjustmentsChanged();
    void pbHostOpenColorWheels();
    void pbHostOpenHSLCurves();
    void pbHostChoosePreset();
    void pbHostChooseLUT();
    void pbHostChooseOFX();
    bool pbHostOpenOFXParams();
    void pbHostCurveFrameChanged();
    void pbHostScopeFrameChanged();
    std::optional<std::string> pbHostPrimaryActionTitle();
    bool pbHostPrimaryAction();
    void pbHostToolChanged(const std::string& tool);
    bool pbHostWantsScopeHistogram();
    void pbHostDeliverScopeHistogram(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int count);
    bool pbHostWantsCurveHistograms();
    void pbHostDeliverCurveHistograms(const std::array<float, 64>& before, const std::array<float, 64>& after);

    // ---- layout
    PBRawLayout currentLayout();
    void clampPanelScroll();
    float panelScroll() const { return model_.panelScroll; }
    bool scopeSlotEnabled() const { return model_.scopeSlotEnabled; }
    // Origin and size of the current layout's viewport and curve frame; zero when empty.
    platform::Rect panelViewportFrame();
    platform::Rect curveFrame();
    platform::Rect scopeFrame();

    // ---- scope (the vectorscope and the tone-curve histograms, made off the main thread)
    // Reserves or frees the panel's scope slot; a change reports the new scope frame.
    void setScopeSlotEnabled(bool enabled);
    // Asks for a scope job; requests within 0.1 s and during a running job coalesce.
    void scheduleScopeUpdate();
    void runScopeUpdate();
    const RawScopeUpdater& scopeUpdater() const { return *scopeUpdater_; }
    // The dark rounded square the scope view sits on.
    void drawScopeSlotOn(QPainter& painter, const PBRawLayout& layout);

    // ---- display surface
    void setDeepColorEnabled(bool enabled) { surface_->setDeepColorEnabled(enabled); }
    bool isDeepColorActive() const { return surface_->isDeepColorActive(); }
    void setEDRTargetHeadroom(double headroom) { surface_->setEDRTargetHeadroom(headroom); }
    bool isEDRActive() const { return surface_->isEDRActive(); }
    float effectiveEDRHeadroom() const { return surface_->effectiveEDRHeadroom(); }
    double activeEDRHeadroom() const { return surface_->activeEDRHeadroom(); }
    double backingScale() const;
    void updateDrawableSize();
    RawDrawableSize drawableSize() const { return drawableSize_; }
    const QFont& typeface() const { return typeface_; }
    // The frame of the drawable's pixel size, in the colour depth in effect (8-bit sRGB, or
    // 16-bit float while deep colour is active), cleared to the background. Drawing into it
    // and calling presentFrame() shows it.
    QImage& beginFrame();
    void presentFrame();
    // The last frame drawn.
    const QImage& frame() const { return frame_; }
    // The developed region kept for redraws holds pixels already converted through the output
    // profile in the frame's format: a profile change or a format change drops it.
    std::uint64_t profileSurfaceDrops() const { return profileSurfaceDrops_; }

    // ---- frames
    // Asks for a frame; requests coalesce into one render on the next main-queue turn.
    void setNeedsRender();
    // Draws the preview and the panel into the frame and shows it (nothing while the view
    // is hidden).
    void renderNow();
    std::uint64_t renderCount() const { return renderCount_; }
    // How many times the preview was developed (redraws with unchanged develop inputs reuse
    // the last develop).
    std::uint64_t previewDevelopCount() const { return previewDeveloper_.developCount(); }
    // Device pixels of the developed region the preview shows now (0 when none).
    std::int64_t previewDevelopedPixels() const { return previewDeveloper_.keptPixels(); }
    RawPreviewDeveloper& previewDeveloper() { return previewDeveloper_; }
    // Where an image of w × h pixels is drawn in the preview rectangle for the current zoom
    // and pan.
    PBRawRect imageRectInPreview(const PBRawRect& preview, int width, int height) const;
    void drawPreviewOn(QPainter& painter, const PBRawLayout& layout);
    void drawStatusOn(QPainter& painter, const PBRawLayout& layout);
    void drawPanelOn(QPainter& painter, const PBRawLayout& layout);
    // The drawing snapshot, rebuilt from the view before each draw.
    void pbRefreshEditState();
    const PBRawEditState& drawState() const { return drawState_; }
    // The header's tool buttons ("pan", "zoom", "crop", "straighten") and preset label.
    PBRawRect headerToolRectAtIndex(int index, const PBRawLayout& layout) const;
    PBRawRect headerPresetRectForLayout(const PBRawLayout& layout) const;
    // The slider value under x on the slider's track.
    float valueForSlider(int index, float x, const PBRawLayout& layout) const;
    std::string headerPresetLabel() const { return pbHeaderPresetLabel(model_.appliedPresetName().value_or("")); }

    // ---- loading and decoding
    void loadURL(const std::filesystem::path& url, const std::optional<std::filesystem::path>& previewSource = {});
    // Installs a decoded raster (orientation, straighten, crop, display image, scope source).
    void adoptRaster(TextureRef image, int width, int height, bool full, const std::string& camera);
    // The scope's proxy of a working image and the highlight mask made from it.
    void adoptScopeSource(const TextureRef& image);
    const RawWorkingImages& workingImages() const { return images_; }
    std::uint64_t decodeGeneration() const { return decoder_.generation(); }
    const TextureRef& highlightMask() const { return highlightMask_; }

    // ---- camera and pointer state the drawing reads
    float zoom() const { return camera_.zoom; }
    float panX() const { return camera_.panX; }
    float panY() const { return camera_.panY; }
    void setZoomAndPan(float zoom, float panX, float panY);
    int pressedButton() const { return pressedButton_; }
    void setPressedButton(int code);
    int dragIndex() const { return dragIndex_; }
    void setDragIndex(int index);
    // Stores a slider value (clamped) and asks for a frame, without a commit.
    void setSliderValue(int index, float value);

    // ---- camera
    void fitPreview();
    void clampCameraPan(const PBRawLayout& layout);
    void panCameraBy(double dx, double dy, const PBRawLayout& layout);
    void zoomBy(float factor, double ax, double ay, const PBRawLayout& layout);
    void setCameraZoom(double zoom, double ax, double ay, const PBRawLayout& layout);
    void toggleDoubleClickZoomAt(double x, double y, const PBRawLayout& layout);
    void beginScrubAt(double x, double y, const PBRawLayout& layout);
    // Animates from the current camera to where `block` (ordinary camera operations) puts it.
    void animateCameraApplying(const std::function<void()>& block);
    void animateCameraTo(float zoom, float panX, float panY);
    void cancelCamAnimation();
    bool camAnimating() const { return camera_.animating(); }
    bool scrubActive() const { return camera_.scrubActive; }
    void disarmZoomMode();

    // ---- pointer, keys and panel buttons
    // Runs the panel button `code`'s action when `point` is inside its rectangle; only the
    // Option (Alt) modifier is read.
    void fireButton(int code, float x, float y, Qt::KeyboardModifiers modifiers, const PBRawLayout& layout);
    PBRawRect rectForButton(int code, const PBRawLayout& layout) const;
    // Asks the host, else `onClose`, else the window to close the editor.
    void requestClose();
    // The developed red, green and blue of the pixel under the pointer ("R %d  G %d  B %d"),
    // shown in the status line; empty in crop mode, outside the image or without a raster.
    void updateProbeAt(double x, double y, const PBRawLayout& layout);
    const std::string& probePixel() const { return probePixel_; }
    bool spaceHeld() const { return space_.held(); }
    bool spacePanning() const { return spacePanning_; }

    // ---- developed copies and snapshots
    // Everything a full-resolution develop needs, captured now.
    PBDevelopSnapshot developSnapshot();
    // The film-engine render the host offers, else the process's film-engine host; callable
    // on any queue.
    PBOFXRenderCallable pbHostOFXRenderBlock();
    // The first free name beside the photograph ("<name><suffix>.<ext>", then " 2", " 3" …).
    std::filesystem::path developedURLWithSuffix(const std::string& suffix, const std::string& extension) const;
    std::filesystem::path developedTIFFURLWithSuffix(const std::string& suffix) const {
        return developedURLWithSuffix(suffix, "tif");
    }
    std::filesystem::path developedTIFFURL() const { return developedTIFFURLWithSuffix("_dev"); }
    // Saves a developed copy off the main thread: 0 TIFF in the output profile, 1 TIFF in
    // sRGB, 2 HDR HEIC (any other value: 0). Ignored while a save runs.
    void saveDevelopedInMode(int mode);
    void saveDevelopedTIFF() { saveDevelopedInMode(1); }
    bool saving() const { return model_.statusLine().saving(); }
    // A thumbnail of the current develop (with the film look) at the long edge, made on the
    // film-engine queue; none at once without a full-size raster or for an edge below 1. The
    // completion runs on the main queue, or with `onMainQueue` false on the film-engine queue
    // as soon as the picture is made (for a write that must not wait for the main queue).
    void developedSnapshotWithLongEdge(int longEdge, std::function<void(platform::Picture)> completion,
                                       bool onMainQueue = true);
    // The full-resolution develop in sRGB for a caller, made off the main thread.
    void developedPixelsInEightBit(bool eightBit, std::function<void(const PBDevelopedPixels&)> completion);
    void developedPixelsWithCompletion(std::function<void(const PBDevelopedPixels&)> completion) {
        developedPixelsInEightBit(false, std::move(completion));
    }
    void developedPixelsRGBA8WithCompletion(std::function<void(const PBDevelopedPixels&)> completion) {
        developedPixelsInEightBit(true, std::move(completion));
    }
    // 0…1 while saving, −1 otherwise.
    float saveProgress() const { return saveProgress_; }

    // ---- film-engine effect (the plug-in's look, baked into the preview off the main thread)
    // The plug-in the develops apply (none: no film look); an empty identifier or empty
    // parameters count as none.
    const std::optional<std::string>& ofxPluginIdentifier() const { return film_->identifier(); }
    const std::optional<std::string>& ofxLabel() const { return film_->label(); }
    const std::optional<ValueMap>& ofxParams() const { return film_->params(); }
    bool ofxEnabled() const { return film_->enabled(); }
    // A new plug-in is applied at once (the effect switches on); parameters stay. The same
    // plug-in again only takes the label.
    void setOFXPluginIdentifier(const std::optional<std::string>& identifier,
                                const std::optional<std::string>& label = std::nullopt) {
        film_->setPluginIdentifier(identifier, label);
    }
    void setOFXParams(const std::optional<ValueMap>& params) { film_->setParams(params, false); }
    // `interactive` while a parameter control is being dragged: those bakes are drafts.
    void setOFXParams(const std::optional<ValueMap>& params, bool interactive) { film_->setParams(params, interactive); }
    void setOFXEnabled(bool enabled) { film_->setEnabled(enabled); }
    std::string ofxBakeSignatureForEdge(float edge, std::uint64_t generation) {
        return film_->signatureForEdge(edge, generation);
    }
    void ofxTouchInteractive() { film_->touchInteractive(); }
    void scheduleOFXUpdate() { film_->scheduleUpdate(); }
    const RawFilmEngine& filmEngine() const { return *film_; }
    // Whether this frame shows the baked film look: the effect is on, a bake of the working
    // raster the preview shows exists, and the preview is not the uncropped crop-mode image
    // (the bake is of the cropped frame and would be stretched over it).
    bool showsBakedFilmLook() const;

    // ---- straighten and crop
    float straightenDeg() const { return images_.straightenDeg; }
    void setStraightenDeg(float degrees);
    NormalizedCrop crop() const { return {images_.cropL, images_.cropT, images_.cropR, images_.cropB}; }
    void setCrop(float left, float top, float right, float bottom);
    const NormalizedCrop& editedCrop() const { return dragCrop_; }
    void rederiveWorkingImages();
    void registerStraightenUndoFrom(float previous);
    void registerCropUndoFrom(const NormalizedCrop& previous);
    bool cropMode() const { return tools_.cropMode; }
    bool straightenMode() const { return tools_.straightenMode; }
    bool lineActive() const { return lineActive_; }
    int cropHandle() const { return cropHandle_; }
    bool cropRotating() const { return cropRotating_; }
    void enterCropMode();
    void cancelCropMode();
    void commitCrop();
    void ensureUncroppedPreview();
    const TextureRef& shownPreviewImage() const;
    // The angle the shown image was straightened by (0 for the embedded preview).
    float shownStraightenDeg() const;
    bool cropOverlayReady() const;
    PBRawRect cropFrameRect(const PBRawLayout& layout) const;
    PBRawRect cropRectInView(const PBRawLayout& layout) const;
    void updateCropDragTo(float x, float y, const PBRawLayout& layout);
    void beginCropRotationAt(float x, float y, const PBRawLayout& layout);
    void updateCropRotationTo(float x, float y, const PBRawLayout& layout);
    void endCropRotation();
    float cropRotationTotalDeg() const { return cropRotStartDeg_ + cropRotDelta_; }

    // ---- tools ("pan", "zoom", "crop", "straighten")
    std::string activeToolID() const { return tools_.activeToolID(); }
    bool zoomToolOwnsPreview() const { return tools_.zoomToolOwnsPreview(); }
    void armTool(const std::string& tool);
    void disarmTools() { armTool("pan"); }
    void notifyToolChanged();

    // ---- develop state
    std::vector<float> adjustmentValues() const { return model_.adjustmentValues(); }
    void setAdjustmentValues(std::optional<std::span<const float>> values) { model_.setAdjustmentValues(values); }
    bool preserveHighlights() const { return model_.preserveHighlights(); }
    bool preserveColors() const { return model_.preserveColors(); }
    bool printSimulation() const { return model_.printSimulation(); }
    bool denoise() const { return model_.denoise(); }
    bool cmykSimulation() const { return model_.cmykSimulation(); }
    void setPreserveHighlights(bool on) { model_.setPreserveHighlights(on); }
    void setPreserveColors(bool on) { model_.setPreserveColors(on); }
    void setPrintSimulation(bool on) { model_.setPrintSimulation(on); }
    void setDenoise(bool on) { model_.setDenoise(on); }
    void setCMYKSimulation(bool on) { model_.setCMYKSimulation(on); }
    const std::optional<std::string>& appliedPresetName() const { return model_.appliedPresetName(); }
    void setAppliedPresetName(const std::optional<std::string>& name) { model_.setAppliedPresetName(name); }
    void resetAllDevelop() { model_.resetAllDevelop(); }
    void notifyAdjustmentsChanged() { model_.notifyAdjustmentsChanged(); }
    void ensurePrintSimBounds() { model_.ensurePrintSimBounds(); }
    void ensureDesatWhiteMax() { model_.ensureDesatWhiteMax(); }

    // ---- output profiles
    void setColorProfileNames(const std::vector<std::string>& names, const std::vector<std::string>& paths) {
        model_.profiles().setColorProfileNames(names, paths);
    }
    void selectProfileIndex(int index) { model_.profiles().selectProfileIndex(index); }
    bool selectProfileNamed(const std::optional<std::string>& name) { return model_.profiles().selectProfileNamed(name); }
    std::string selectedProfileName() const { return model_.profiles().selectedProfileName(); }
    std::string selectedProfilePath() const { return model_.profiles().selectedProfilePath(); }
    std::string profileDisplayNameAt(int index) const { return model_.profiles().profileDisplayNameAt(index); }
    void closeProfileDropdown() { model_.profiles().closeProfileDropdown(); }

    // ---- status
    const std::string& status() const { return model_.status(); }
    void setStatus(const std::string& text) { model_.setStatus(text); }
    void showTransientStatus(const std::optional<std::string>& text) { model_.showTransientStatus(text); }
    bool saveFooterHidden() const { return model_.saveFooterHidden(); }
    void setSaveFooterHidden(bool hidden) { model_.setSaveFooterHidden(hidden); }

    // ---- colour settings
    std::vector<float> colorWheelsValues() const { return model_.colorWheelsValues(); }
    void setColorWheelsValues(std::span<const float> values) { model_.setColorWheelsValues(values); }
    void registerColorWheelsUndo() { model_.registerColorWheelsUndo(); }
    bool wheelsEnabled() const { return model_.colors().wheelsEnabled(); }
    void setWheelsEnabled(bool on) { model_.colors().setWheelsEnabled(on); }
    std::vector<float> hslCurvePoints() const { return model_.colors().hslCurvePoints(); }
    void setHSLCurvePoints(std::span<const float> values) { model_.colors().setHSLCurvePoints(values); }
    void registerHSLCurvesUndo() { model_.registerHSLCurvesUndo(); }
    bool hslEnabled() const { return model_.colors().hslEnabled(); }
    void setHslEnabled(bool on) { model_.colors().setHslEnabled(on); }
    void setToneCurvePoints(const float* xy, int count) { model_.colors().setToneCurvePoints(xy, count); }
    int getToneCurvePoints(float* xy, int capacity) const { return model_.colors().getToneCurvePoints(xy, capacity); }
    const std::optional<std::string>& lutPath() const { return model_.colors().lutPath(); }
    const std::optional<std::string>& lutName() const { return model_.colors().lutName(); }
    const std::optional<std::string>& lutResolvedPath() const { return model_.colors().lutResolvedPath(); }
    void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolvedPath) {
        model_.colors().setLUTPath(path, name, resolvedPath);
    }
    // A LUT shown while a menu row is highlighted, and the row put back afterwards; neither
    // is ever reported as a change.
    void previewLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                        const std::optional<std::string>& resolvedPath) {
        model_.colors().previewLUTPath(path, name, resolvedPath);
    }
    RawColorSettings::LUTSelection lutSelection() const { return model_.colors().lutSelection(); }
    void restoreLUTSelection(const RawColorSettings::LUTSelection& selection) {
        model_.colors().restoreLUTSelection(selection);
    }
    int lutDomain() const { return model_.colors().lutDomain(); }
    void setLUTDomain(int domain) { model_.colors().setLUTDomain(domain); }
    bool lutEnabled() const { return model_.colors().lutEnabled(); }
    void setLUTEnabled(bool on) { model_.colors().setLUTEnabled(on); }
    std::pair<double, double> cameraWBMarkerUV() const { return model_.cameraWBMarkerUV(); }

    // ---- accessibility: the self-drawn panel's controls, published by hand
    // The controls of the current state and layout, in navigation order.
    std::vector<PBRawAXItem> axItems();
    // Copies the current item with the same identifier over `item`; false when it is gone.
    bool axRefreshItem(PBRawAXItem& item);
    // A rectangle in view points on the screen; empty for an empty rectangle or without window.
    QRect axScreenRectFor(const PBRawRect& rect) const;
    float axSliderValue(int index) const;
    // Scrolls the panel so the rectangle shows, 8 points clear of the viewport's edge.
    void axRevealRect(const PBRawRect& rect);
    // Sets a slider as a drag and release would: clamped, revealed, committed.
    void axSetSlider(int index, float value);
    // Presses a panel button (or, from 100 on, picks an output profile) as a click would.
    void axPerformCode(int code);
    // One element per item; unchanged identifiers keep their element between calls.
    const std::vector<std::shared_ptr<PBRawAXElement>>& accessibilityChildren();
    const std::vector<std::shared_ptr<PBRawAXElement>>& lastAccessibilityChildren() const { return axChildren_; }
    // The child whose frame holds the screen point; null for the view itself.
    std::shared_ptr<PBRawAXElement> accessibilityHitTest(const QPoint& screenPoint);
    // Accessibility notifications posted so far (value changes of sliders, layout changes).
    std::uint64_t axValueChangeNotifications() const { return axValueChangePosts_; }
    std::uint64_t axLayoutChangeNotifications() const { return axLayoutChangePosts_; }

    PBRawEditModel& model() { return model_; }
    const PBRawEditModel& model() const { return model_; }

    // The view's work queues: decoding, scope analysis and film-engine bakes.
    const platform::QueuePtr& decodeQueue() const { return decoder_.queue(); }
    const platform::QueuePtr& scopeQueue() const { return scopeQueue_; }
    const platform::QueuePtr& ofxQueue() const { return ofxQueue_; }

    QSize sizeHint() const override { return {1400, 900}; }

protected:
    // A view decoding through `engine`, whose log lines name `className` (the Apple-engine
    // view is this view on the platform RAW engine).
    PBSkiaRawEditView(const char* className, const std::filesystem::path& url,
                      const std::optional<std::filesystem::path>& previewSource,
                      std::shared_ptr<RawDecodeBackend> decoders, RawDecodeEngine engine, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    RawEditHooks makeHooks();
    RawScopeUpdater::Hooks makeScopeHooks();
    RawFilmEngine::Hooks makeFilmHooks();
    void pressAt(QMouseEvent* event, int clickCount);
    bool nativeGesture(QNativeGestureEvent* event);
    void leftDragTo(double x, double y, const PBRawLayout& layout);
    void leftReleaseAt(double x, double y, Qt::KeyboardModifiers modifiers, int clickCount, const PBRawLayout& layout);
    void pressInPanel(double x, double y, int clickCount, const PBRawLayout& layout);
    void pressInProfileDropdown(double x, double y, const PBRawLayout& layout);
    void toggleProfileDropdown(const PBRawLayout& layout);
    void endStraightenLine();
    void clickZoomAt(double x, double y, bool out, int clickCount, const PBRawLayout& layout);
    void scheduleCamTick(std::uint64_t generation);
    void refreshZoomCursor();
    void setCropHoverCursor(bool outsideCrop);
    void applyCursorAt(double x, double y);
    void leaveCropMode(bool restoreEdited);
    void resetCropAndStraighten();
    int shownWidth() const;
    int shownHeight() const;
    void setupSurface();
    void dropProfileSurface();
    void startDecoding();
    void restartDecoding();
    void installDecodedHalf(DecodedRaster raster);
    void installDecodedFull(DecodedRaster raster);
    void installFallback(DecodedRaster raster);
    void drawDevelopedPreview(QPainter& painter, const PBRawRect& dst, const PBRawRect& clip);
    const DisplayMipChain& shownMips();
    static void drawUndeveloped(QPainter& painter, const TextureRef& image, const PBRawRect& dst);
    void drawBakedFilmLook(QPainter& painter, const PBRawRect& dst);
    std::vector<std::string> profileDisplayNames() const;
    void windowChanged();
    void postAXLayoutChanged();
    std::optional<std::filesystem::path> sidecarCandidate(const QMimeData* mime) const;
    bool hostAnswers(PBCameraRawHostMessage message, std::shared_ptr<PBCameraRawHost>& host) const;
    void forward(PBCameraRawHostMessage message, void (PBCameraRawHost::*hostCall)(PBSkiaRawEditView&),
                 const std::function<void()>& block);

    const char* className_;
    std::filesystem::path url_;
    std::optional<std::filesystem::path> previewSourceURL_;
    std::weak_ptr<PBCameraRawHost> host_;
    std::function<std::shared_ptr<platform::UndoManager>()> undoManagerProvider_;

    PBRawEditModel model_;

    std::unique_ptr<ScreenDisplayLayer> layer_;
    std::unique_ptr<RawDisplaySurface> surface_;
    RawDrawableSize drawableSize_;
    QImage frame_;
    std::uint64_t profileSurfaceDrops_ = 0;
    QFont typeface_;
    bool renderScheduled_ = false;
    std::uint64_t renderCount_ = 0;

    // Decode results hold this weakly: once the view is gone they are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    RawDecodePipeline decoder_;
    RawWorkingImages images_;
    TextureRef highlightMask_;
    RawPreviewDeveloper previewDeveloper_;
    DisplayMipChain shownMips_;  // halvings of a shown image other than the display image
    PBRawEditState drawState_;
    RawCamera camera_;
    std::uint64_t camAnimGeneration_ = 0;
    int lastClickCount_ = 1;
    double lastMouseX_ = 0, lastMouseY_ = 0;
    bool spacePanning_ = false;
    double spacePanLastX_ = 0, spacePanLastY_ = 0;
    bool middlePanning_ = false;
    double middlePanLastX_ = 0, middlePanLastY_ = 0;
    bool scopeWBDragging_ = false;
    double scopeWBLastX_ = 0, scopeWBLastY_ = 0;
    SpaceBarGesture space_;
    std::string probePixel_;
    Qt::CursorShape previewCursor_ = Qt::OpenHandCursor;
    double hoverX_ = 0, hoverY_ = 0;
    RawToolState tools_;
    ToolChangeNotifier toolNotifier_;
    bool lineActive_ = false;
    double lineP1X_ = 0, lineP1Y_ = 0, lineP2X_ = 0, lineP2Y_ = 0;
    NormalizedCrop dragCrop_;
    NormalizedCrop cropDragStart_;
    int cropHandle_ = -1;
    float cropAnchorX_ = 0, cropAnchorY_ = 0;
    bool cropRotating_ = false, cropRotHold_ = false;
    float cropRotStartDeg_ = 0, cropRotDelta_ = 0;
    float cropRotCenterX_ = 0, cropRotCenterY_ = 0;
    double cropRotAnchorDeg_ = 0;
    int pressedButton_ = 0;
    int dragIndex_ = -1;
    // A slider dragged with Shift held (fine): which one, and the point and value the fine
    // movement started from; -1 while no fine drag runs.
    mutable int fineSlider_ = -1;
    mutable float fineAnchorX_ = 0;
    mutable float fineAnchorValue_ = 0;
    platform::QueuePtr scopeQueue_;
    std::unique_ptr<RawScopeUpdater> scopeUpdater_;
    platform::QueuePtr ofxQueue_;
    float saveProgress_ = -1;
    std::unique_ptr<RawFilmEngine> film_;
    // The shown bake in the frame's pixel format, and the bake it was made from.
    TextureRef bakedFilmSource_;
    QImage bakedFilmFrame_;

    QPointer<QWidget> observedWindow_;

    std::map<std::string, std::shared_ptr<PBRawAXElement>> axElements_;
    std::vector<std::shared_ptr<PBRawAXElement>> axChildren_;
    std::uint64_t axValueChangePosts_ = 0;
    std::uint64_t axLayoutChangePosts_ = 0;
};

}  // namespace vt
