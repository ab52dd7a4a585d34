#pragma once
#include "core/logger/logger_base.h"

namespace tarvell::logger {

// Hands out the program's logger; callers test the pointer for null.
class CLoggerProvider {
public:
    explicit CLoggerProvider(CLoggerBase* logger = nullptr) : m_logger(logger) {}
    CLoggerBase* GetLogger() const { return m_logger; }

protected:
    void SetLogger(CLoggerBase* logger) { m_logger = logger; }

private:
    CLoggerBase* m_logger;
};

} // namespace tarvell::logger
