// Scanners through SANE. One worker thread makes every SANE call: requests queue up for it,
// and a scan is a loop on that thread that looks at its cancel flag between reads. The
// drivers SANE loads come from its configuration (SANE_CONFIG_DIR, else /etc/sane.d), so a
// network scanner shared with saned is reached through SANE's `net` driver like a local one.
#pragma once

#include "Scanner.h"

#include <memory>

namespace vireo {

class SaneScanner final : public ScannerAccess {
public:
    // Starts SANE on the worker; throws ScannerError when it cannot. SANE is one state per
    // process, so only one SaneScanner may exist at a time.
    SaneScanner();
    ~SaneScanner() override;
    SaneScanner(const SaneScanner&) = delete;
    SaneScanner& operator=(const SaneScanner&) = delete;

    [[nodiscard]] std::vector<ScannerSource> Sources() override;
    [[nodiscard]] ScanCapabilities Negotiate(const std::string& device, const ScanSettings& wanted) override;
    [[nodiscard]] std::vector<ScanOption> Options(const std::string& device) override;
    std::vector<ScanOption> SetOption(const std::string& device, int index, const std::vector<double>& value,
                                      const std::string& text) override;
    std::uint64_t StartScan(const std::string& device, const ScanSettings& settings, ScanEventSink sink) override;
    void CancelScan(std::uint64_t job) override;

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

// The sentence for a SANE status code.
[[nodiscard]] std::string SaneStatusMessage(int status);

} // namespace vireo
