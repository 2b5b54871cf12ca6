#include "core_impl.h"

void register_core_factories(CoreRegistries& registries) {
    (void)registries;
}
