// PLACEHOLDER until the capture lands.
#include "ui/capture/CDeviceHook.h"

#include <QWidget>

namespace q417::ui {

CDeviceHook::CDeviceHook(QObject* parent) : QObject(parent) {}

CDeviceHook::~CDeviceHook() {
    End(false);
}

bool CDeviceHook::Install(int /*mode*/, ICaptureSink* /*sink*/, QWidget* /*window*/) {
    return false;
}

void CDeviceHook::Uninstall() {
    End(true);
}

void CDeviceHook::Forget(ICaptureSink* sink) {
    if (sink == sink_) {
        End(false);
    }
}

void CDeviceHook::End(bool tellSink) {
    if (!mode_) {
        return;
    }
    const CaptureMode mode = *mode_;
    ICaptureSink* sink = sink_;
    mode_.reset();
    sink_ = nullptr;
    if (tellSink && sink) {
        sink->OnCaptureEnded(mode);
    }
}

bool CDeviceHook::eventFilter(QObject* watched, QEvent* event) {
    return QObject::eventFilter(watched, event);
}

bool CDeviceHook::FilterKey(QObject*, QEvent*) {
    return false;
}

bool CDeviceHook::FilterMouse(QObject*, QEvent*) {
    return false;
}

}  // namespace q417::ui
