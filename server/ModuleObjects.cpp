// serverdata replaces this: until the module's objects exist, the server hosts only the session
// service, which main.cpp registers itself.
#include "ModuleObjects.h"

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(const TServerConfig &config)
{
    Q_UNUSED(config);
    return {};
}
