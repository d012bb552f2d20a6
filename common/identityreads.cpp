/*
 * Remembers when each address was last asked, and forgets it once the row is settled.
 */
#include "identityreads.h"

bool IdentityReads::due(const QString &ip, bool macKnown, bool back, qint64 now)
{
    auto it = m_sent.find(ip);
    if (macKnown && !back) {
        if (it != m_sent.end())
            m_sent.erase(it);
        return false;
    }
    // Holds for a returning device too.
    if (it != m_sent.end() && now - it.value() < kPauseMs)
        return false;
    m_sent.insert(ip, now);
    return true;
}
