#pragma once
// The module's server objects ("KMR02000.rdmReembSupri" and the suite services that live beside
// it), created once by kmr-appserver and registered with its listener.
#include "RpcObject.h"
#include "ServerConfig.h"
#include <QList>
#include <memory>

class TStore;

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(const TServerConfig &config);
/** The same on a store of the caller's (the session store shares its connections). */
QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(std::shared_ptr<TStore> store);
