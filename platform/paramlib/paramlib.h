#pragma once
#include "plughost/plugin_api.h"

// Releases a resource list built with malloc (name, data and nodes) and sets
// the head to null. A null head or address does nothing.
void free_res_data(_vk_res_data_t **head);
// Builds a record with copies of name and data (malloc'd); null on failure.
_vk_res_data_t *make_res_data(const char *name, const void *data, uint32_t size);
