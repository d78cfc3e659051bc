/*
 * Finds the row of an article or client by its key; both lookups share one scan.
 */
#include "store/tables/tables.h"

namespace {

// Scans in row order, so the cost grows with n, and an n of 0 gives -1.
std::int32_t premierIndex(std::int32_t cle, const std::int32_t colonne[], std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (colonne[i] == cle) {
            return i;
        }
    }
    return -1;
}

} // namespace

std::int32_t trouver_index_article(std::int32_t ref, const std::int32_t refs[], std::int32_t n) {
    return premierIndex(ref, refs, n);
}

std::int32_t trouver_index_client(std::int32_t numClient, const std::int32_t numeros[],
                                  std::int32_t n) {
    return premierIndex(numClient, numeros, n);
}
