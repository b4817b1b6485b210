/*
 * Builds and releases the malloc-backed resource records that plug-ins and callers exchange:
 * make_res_data copies one record, and free_res_data walks a whole list.
 */
#include "paramlib/paramlib.h"

#include <cstdlib>
#include <cstring>

void free_res_data(_vk_res_data_t **head)
{
    if (!head)
        return;
    _vk_res_data_t *p = *head;
    while (p) {
        _vk_res_data_t *next = p->next;
        std::free(p->name);
        std::free(p->data);
        std::free(p);
        p = next;
    }
    *head = nullptr;
}

_vk_res_data_t *make_res_data(const char *name, const void *data, uint32_t size)
{
    auto *r = static_cast<_vk_res_data_t *>(std::calloc(1, sizeof(_vk_res_data_t)));
    if (!r)
        return nullptr;
    const size_t n = name ? std::strlen(name) : 0;
    r->name = static_cast<char *>(std::malloc(n + 1));
    // At least one byte is allocated, so a zero-size record still gets a non-null data pointer and
    // passes the failure check below.
    r->data = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (!r->name || !r->data) {
        // calloc zeroed next, so this frees only the partial node.
        free_res_data(&r);
        return nullptr;
    }
    if (n)
        std::memcpy(r->name, name, n);
    r->name[n] = 0;
    if (size && data)
        std::memcpy(r->data, data, size);
    r->size = size;
    return r;
}
