// A spooler that passes every call on to another one and notes what a
// print service that stops answering must not see: a call made after one
// that went unanswered (it would wait as long again), and a device handed
// out although the spooler's last call went unanswered (its job would ask
// again).
#pragma once

#include <string>

#include "platform/spooler.h"

namespace vel::test {

class WatchedSpooler final : public Spooler {
public:
    explicit WatchedSpooler(Spooler& inner) : inner_(inner) {}

    std::optional<std::vector<std::string>> printers() override {
        asking("printers");
        auto r = inner_.printers();
        answered("printers");
        return r;
    }
    std::optional<std::string> default_printer() override {
        asking("default_printer");
        auto r = inner_.default_printer();
        answered("default_printer");
        return r;
    }
    std::unique_ptr<PrinterHandle> open_printer(const std::string& name) override {
        asking("open_printer");
        auto r = inner_.open_printer(name);
        answered("open_printer");
        return r;
    }
    int32_t device_copies(const std::string& name) override {
        asking("device_copies");
        const int32_t r = inner_.device_copies(name);
        answered("device_copies");
        return r;
    }
    std::unique_ptr<DeviceContext> create_device(const std::string& name, const JobSettings& settings,
                                                 const FontSet* fonts) override {
        asking("create_device");
        auto r = inner_.create_device(name, settings, fonts);
        answered("create_device");
        if (r && inner_.last_call_unanswered()) faults_ += "a device was made from an unanswered call; ";
        return r;
    }
    bool last_call_unanswered() override { return inner_.last_call_unanswered(); }
    std::unique_ptr<SpoolerHold> hold_destinations() override { return inner_.hold_destinations(); }

    // What the spooler saw that it must not: "" when nothing.
    const std::string& faults() const { return faults_; }
    // The calls, in order, each marked "?" when it went unanswered.
    const std::string& calls() const { return calls_; }

private:
    void asking(const char* call) {
        if (!unanswered_.empty()) faults_ += std::string(call) + " asked after the unanswered " + unanswered_ + "; ";
    }
    void answered(const char* call) {
        const bool none = inner_.last_call_unanswered();
        calls_ += std::string(call) + (none ? "? " : " ");
        if (none && unanswered_.empty()) unanswered_ = call;
    }

    Spooler& inner_;
    std::string unanswered_;  // the first call that went unanswered
    std::string faults_;
    std::string calls_;
};

}  // namespace vel::test
