#pragma once
// The module's server objects ("KMR02000.rdmReembSupri" and the suite services that live beside
// it), created once by kmr-appserver and registered with its listener.
#include "RpcObject.h"
#include "ServerConfig.h"
#include <QList>
#include <memory>

QList<std::shared_ptr<TRpcObject>> CreateModuleObjects(const TServerConfig &config);
