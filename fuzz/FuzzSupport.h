#pragma once
// Pieces the run-time fuzz targets share: a pump that stops the run after a
// budget of time slices, and raw bytes wrapped as I2L code text.
#include "platform/EventPump.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace atov::fuzz {

// Stops the run after a fixed number of time slices (set `left` again to
// give a later run a new budget).
class BudgetPump : public atov::EventPump {
public:
    explicit BudgetPump(int slices = 0) : left(slices) {}
    void processEvents() override { --left; }
    void sleepMs(int) override { --left; }
    bool stopRequested() const override { return left <= 0; }

    int left;
};

// The bytes as one code line at address 0, then the end of the text.
inline std::string WrapCode(const std::uint8_t* data, std::size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string t = "\r\n;00000000";
    for (std::size_t i = 0; i < size; ++i) {
        t.push_back(hex[data[i] >> 4]);
        t.push_back(hex[data[i] & 15]);
    }
    t += "\r\n$\x1A";
    return t;
}

} // namespace atov::fuzz
