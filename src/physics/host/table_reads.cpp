#include "physics/host/table_reads.h"

#include <algorithm>

#include "physics/host/host_tables.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

// Memos untouched for this many steps are dropped, all at once, every this many steps.
constexpr std::uint64_t kPruneSteps = 64;
constexpr std::size_t kFirstChunk = 8, kLargestChunk = 256;

// A node index as a memo notes it: index + 1, or 0 for none or one past the notes' reach.
std::uint16_t noteIndex(int a_index) {
    return a_index >= 0 && a_index < 0xFFFF ? static_cast<std::uint16_t>(a_index + 1) : 0;
}

std::uint64_t bitOf(HostName a_name) {
    return 1ull << MemberMemo::slotOf(a_name);
}

}  // namespace

void MemberReader::read(HostName a_name) {
    gmVariable& value = m_memo->value(a_name);
    value = m_memo->table->get((*m_names)[a_name]);
    m_memo->known |= bitOf(a_name);
    m_memo->nulls = value.isNull() ? m_memo->nulls | bitOf(a_name) : m_memo->nulls & ~bitOf(a_name);
}

EntityAnswers& MemberReader::answers() {
    EntityAnswers& answers = m_memo->answers;
    std::uint64_t stamps[3] = {};
    const HostName members[3] = {HostName::hostBehavior, HostName::behavior, HostName::entity};
    for (int i = 0; i < 3; ++i) {
        if (gmTableObject* member = table(members[i])) stamps[i] = member->changeStamp();
    }
    bool current = answers.stamp == m_memo->table->changeStamp();
    for (int i = 0; i < 3; ++i) current = current && answers.memberStamps[i] == stamps[i];
    if (!current) {
        answers = EntityAnswers();
        answers.stamp = m_memo->table->changeStamp();
        for (int i = 0; i < 3; ++i) answers.memberStamps[i] = stamps[i];
    }
    return answers;
}

void MemberReader::set(HostName a_name, const gmVariable& a_value) {
    gmTableObject* table = m_memo->table;
    catchUp();
    const gmVariable& key = (*m_names)[a_name];
    // A number or null the table is known to hold already: the write would change nothing.
    // A number over a known null differs without a look at the array.
    const bool overNull = (m_memo->nulls & bitOf(a_name)) && !a_value.isNull();
    if ((m_memo->known & bitOf(a_name)) && !a_value.isReference() && !overNull &&
        gmSameKey(m_memo->value(a_name), a_value))
        return;
    const std::uint64_t before = table->changeStamp();
    const std::uint64_t expected = m_machine->peekTableStamp();
    // The memo holds what the noted node holds: the node is written blind.
    std::uint16_t* node = m_memo->nodeOf(a_name);
    std::uint16_t noted = 0;
    if (node && *node && !a_value.isNull()) {
        table->overwriteAt(m_machine, m_machine->getGC(), *node - 1, key, a_value, m_memo->value(a_name));
        noted = *node;
    } else if (table->overwrite(m_machine, m_machine->getGC(), key, a_value)) {
        if (node) noted = noteIndex(table->nodeIndexOf(key));
    } else {
        // An insertion or a removal may move any key to another node.
        table->set(m_machine, key, a_value);
        m_memo->forgetNodes();
        if (node) noted = noteIndex(table->nodeIndexOf(key));
    }
    const std::uint64_t after = table->changeStamp();
    m_memo->stamp = after;
    // Only this write stamped the table: everything noted still holds, and now this value too.
    // Anything else (a hook writing the table again) leaves nothing known.
    if (after != before && after != expected) {
        m_memo->known = 0;
        m_memo->forgetNodes();
        return;
    }
    if (node) *node = noted;
    m_memo->value(a_name) = a_value;
    m_memo->known |= bitOf(a_name);
    m_memo->nulls = a_value.isNull() ? m_memo->nulls | bitOf(a_name) : m_memo->nulls & ~bitOf(a_name);
}

void MemberReader::setEach(const HostName* a_names, const gmVariable* a_values, std::size_t a_count) {
    gmTableObject* table = m_memo->table;
    constexpr std::size_t kRun = MemberMemo::kNotedNodes;
    gmTableObject::NodeWrite run[kRun];
    HostName runNames[kRun];
    std::size_t runLength = 0;
    // No hook hears of a write to a table nobody watches or logs: the run's writes leave what
    // set() of each would.
    auto flush = [&] {
        if (runLength == 0) return;
        static_cast<void>(
            table->overwriteEachAt(m_machine, m_machine->getGC(), run, static_cast<int>(runLength)));
        m_memo->stamp = table->changeStamp();
        for (std::size_t k = 0; k < runLength; ++k) {
            m_memo->value(runNames[k]) = run[k].value;
            m_memo->known |= bitOf(runNames[k]);
            m_memo->nulls &= ~bitOf(runNames[k]);
        }
        runLength = 0;
    };
    const bool quiet = !table->isWatched() && !table->isChangeLogged();
    for (std::size_t i = 0; i < a_count; ++i) {
        const HostName name = a_names[i];
        const gmVariable& value = a_values[i];
        catchUp();
        // What set() passes over: a known value written again. The run is not cut for it.
        const bool overNull = (m_memo->nulls & bitOf(name)) && !value.isNull();
        if ((m_memo->known & bitOf(name)) && !value.isReference() && !overNull &&
            gmSameKey(m_memo->value(name), value))
            continue;
        const std::uint16_t* node = m_memo->nodeOf(name);
        if (!quiet || !node || !*node || value.isNull() || runLength == kRun) {
            flush();
            set(name, value);
            continue;
        }
        run[runLength] = {*node - 1, &(*m_names)[name], value, &m_memo->value(name)};
        runNames[runLength++] = name;
    }
    flush();
}

void TableReads::bind(gmMachine* a_machine) {
    reset();
    m_machine = a_machine;
    m_names.attach(a_machine);
}

MemberMemo* TableReads::make(gmTableObject* a_table) {
    if (m_free.empty()) {
        // Chunks double up to a limit, so a store for a handful of tables stays small.
        const std::size_t size = std::clamp<std::size_t>(m_capacity, kFirstChunk, kLargestChunk);
        m_chunks.push_back({std::make_unique<MemberMemo[]>(size), size});
        m_capacity += size;
        for (std::size_t i = size; i-- > 0;) m_free.push_back(&m_chunks.back().memos[i]);
    }
    MemberMemo* memo = m_free.back();
    m_free.pop_back();
    memo->table = a_table;
    memo->stamp = a_table->changeStamp();
    memo->known = 0;
    memo->nulls = 0;
    memo->forgetNodes();
    memo->answers = EntityAnswers();
    m_index[a_table] = memo;
    return memo;
}

void TableReads::endStep() {
    if (++m_step % kPruneSteps != 0) return;
    bool dropped = false;
    for (const Chunk& chunk : m_chunks) {
        for (std::size_t i = 0; i < chunk.size; ++i) {
            MemberMemo& memo = chunk.memos[i];
            if (!memo.table ||
                static_cast<std::uint32_t>(static_cast<std::uint32_t>(m_step) - memo.lastUse) <= kPruneSteps)
                continue;
            memo.table = nullptr;
            m_free.push_back(&memo);
            dropped = true;
        }
    }
    if (!dropped) return;
    m_index.clear();
    for (const Chunk& chunk : m_chunks) {
        for (std::size_t i = 0; i < chunk.size; ++i) {
            if (chunk.memos[i].table) m_index[chunk.memos[i].table] = &chunk.memos[i];
        }
    }
}

void TableReads::reset() {
    ++m_generation;
    m_machine = nullptr;
    m_names.detach();
    m_chunks.clear();
    m_capacity = 0;
    m_free.clear();
    m_index.clear();
}
