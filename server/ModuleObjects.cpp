// The module's objects share one store: one database, one connection per worker thread.
#include "ModuleObjects.h"
#include "Comprovantes.h"
#include "LancCont.h"
#include "Opcoes.h"
#include "ReembSupri.h"
#include "Store.h"

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(const TServerConfig &config)
{
    return CreateModuleObjects(std::make_shared<TStore>(config));
}

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(std::shared_ptr<TStore> store)
{
    // Refuse to start on a database that cannot be opened or lacks the module's tables.
    store->Check();
    return {
        std::make_shared<TReembSupriObject>(store),
        std::make_shared<TOpcoesObject>(store),
        std::make_shared<TLancContObject>(store),
        std::make_shared<TComprovantesObject>(store, TComprovantesObject::TLimites{store->Config().ReceiptMaxBytes, store->Config().ReceiptMaxCount}),
    };
}
