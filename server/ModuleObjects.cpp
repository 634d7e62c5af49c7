// The module's objects share one store: one database, one connection per worker thread.
#include "ModuleObjects.h"
#include "LancCont.h"
#include "Opcoes.h"
#include "ReembSupri.h"
#include "Store.h"

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(const TServerConfig &config)
{
    auto store = std::make_shared<TStore>(config);
    // Refuse to start on a database that cannot be opened or lacks the module's tables.
    store->Check();
    return {
        std::make_shared<TReembSupriObject>(store),
        std::make_shared<TOpcoesObject>(store),
        std::make_shared<TLancContObject>(store),
    };
}
