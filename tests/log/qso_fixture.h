// Building QSO records in tests.
#pragma once

#include <initializer_list>
#include <utility>

#include "log/log.h"
#include "log/qso.h"

namespace vel::test {

// A QSO with the given fields; QSO_DATE and TIME_ON are read like the
// loader reads them.
inline Qso make_qso(std::initializer_list<std::pair<FieldId, const char*>> fields) {
    Qso q;
    for (const auto& [id, v] : fields) q.set_value(id, v);
    q.date = parse_qso_date(q.value(fid::QSO_DATE));
    if (auto t = parse_qso_time(q.value(fid::TIME_ON))) {
        q.time_on = *t;
        q.has_time = true;
    }
    return q;
}

}  // namespace vel::test
