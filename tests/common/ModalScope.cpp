/*
 * Swaps the application's modal driver for a counting wrapper and puts the former one back at the
 * end; nested scopes must end in reverse order.
 */
#include "ModalScope.h"

namespace KmrTest {

TModalScope::TModalScope() : m_previous(Application()->ModalDriver()) {}

TModalScope::TModalScope(TDriver driver) : TModalScope()
{
    Set(std::move(driver));
}

TModalScope::~TModalScope()
{
    Application()->SetModalDriver(m_previous);
}

void TModalScope::Set(TDriver driver)
{
    Application()->SetModalDriver([this, driver = std::move(driver)](TForm *form) {
        // Counted before the check, so runs with a null driver count too.
        ++m_runs;
        if (driver)
            driver(form);
    });
}

} // namespace KmrTest
