/*
 * Holds the process's one pattern drawing service in an atomic pointer, null until set, never
 * deleted here.
 */
#include "elements/pattern_service.h"

#include <atomic>

namespace {
std::atomic<const dgn::PatternDrawService*> gPatternDrawService{nullptr};
}  // namespace

void dgn::setPatternDrawService(const PatternDrawService* service) { gPatternDrawService = service; }
const dgn::PatternDrawService* dgn::patternDrawService() { return gPatternDrawService; }
