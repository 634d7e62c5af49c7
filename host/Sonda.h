#pragma once
// A probe for tests that drive the host through the window system: with the logging category
// kmr.sonda enabled (QT_LOGGING_RULES="kmr.sonda=true") the host tells on stderr, whenever it
// changes, what its windows show that a picture cannot read back: whether the busy animation is
// up and the line under it, the status bar's message, and for each visible grid its row count,
// current row and the first cells of that row. Off by default; it reads, never changes, anything.
class QObject;

namespace Sonda {

/** Starts the probe under `parent` when kmr.sonda is enabled; nothing otherwise. */
void Inicia(QObject *parent);

} // namespace Sonda
