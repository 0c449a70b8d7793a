#include "CCMappingManager.h"

CCMappingManager::CCMappingManager()
    : mappings (8)
{
    mappings.max_load_factor (1.0f);
}
