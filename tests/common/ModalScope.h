#pragma once
// The modal driver for a scope: while the object lives, every form shown modally goes to the
// driver (which sets values, presses buttons or closes it) and ShowModal returns when the driver
// returns; the driver installed before comes back when the scope ends.
#include "Application.h"
#include <functional>

class TForm;

namespace KmrTest {

class TModalScope {
public:
    using TDriver = std::function<void(TForm *)>;

    /** Remembers the driver installed now; forms go to it until Set is called. */
    TModalScope();
    /** Installs `driver` at once. */
    explicit TModalScope(TDriver driver);
    ~TModalScope();
    TModalScope(const TModalScope &) = delete;
    TModalScope &operator=(const TModalScope &) = delete;

    /** Replaces this scope's driver (a null driver closes every modal form unanswered). */
    void Set(TDriver driver);
    /** How many modal runs reached this scope's drivers. */
    int Runs() const { return m_runs; }

private:
    TApplication::TModalDriver m_previous;
    int m_runs = 0;
};

} // namespace KmrTest
