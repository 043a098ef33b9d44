/*
 * Sets up the context in two stages. The constructor lets the chooser fill the services, then
 * points the data context at the file system and those services. createMachine later builds the
 * script machine on top and needs a physics host in the services by then. The host pointer it sets
 * is what leads a callback from its machine back to this context.
 */
#include "app/host_context.h"

#include "app/script/logging.h"

HostContext::HostContext(ServiceChooser a_choose) {
    m_providers = a_choose(m_world, m_vfs, m_services);
    m_data.areas.vfs = &m_vfs;
    m_data.services = &m_services;
}

HostContext::~HostContext() {
    // Spelled out although member order gives it: the machine's objects go before the text and the
    // file system they were made from.
    m_machine.reset();
    m_mainScript.clear();
}

gmMachine& HostContext::createMachine() {
    m_machine = std::make_unique<gmMachine>();
    m_machine->setPrintCallback(scriptPrintCallback);
    m_machine->setCallback(scriptExceptionCallback);
    m_machine->setHost(this);
    PhysicsHostService& physicsHost = *m_services.physicsHost;
    physicsHost.resetEntityCache();
    m_machine->setTableWatchHook(physicsHost.tableWatchFunction());
    m_machine->setDebugMode(true);
    m_processes.attach(m_machine.get());
    return *m_machine;
}

bool HostContext::firstPlaceholderCall(int a_slot) {
    if (a_slot < 0) return false;
    // Slots grow on demand: slot 5 on an empty list resizes it to 6, is marked and answers true,
    // and from then on answers false.
    if (static_cast<size_t>(a_slot) >= m_placeholdersCalled.size())
        m_placeholdersCalled.resize(static_cast<size_t>(a_slot) + 1, false);
    if (m_placeholdersCalled[static_cast<size_t>(a_slot)]) return false;
    m_placeholdersCalled[static_cast<size_t>(a_slot)] = true;
    return true;
}

HostContext& hostContext(gmMachine* a_machine) {
    return *static_cast<HostContext*>(a_machine->getHost());
}
