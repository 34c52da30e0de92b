#pragma once
// The event pump the GUI installs: long loops on the GUI thread let Qt
// process pending events through it.
#include "platform/EventPump.h"

namespace atov {

class QtPump : public EventPump {
public:
    void processEvents() override;
    void sleepMs(int ms) override;
    bool applicationClosing() const override { return closing_; }
    void setClosing(bool on) { closing_ = on; }

private:
    bool closing_ = false;
};

} // namespace atov
