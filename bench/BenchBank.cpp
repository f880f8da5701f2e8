/*
 * Starts a bank server on its own thread, enrols one customer over HTTP and signs a stock of
 * orders before anything is measured. A step that fails returns early from the constructor with
 * m_port still 0, which is how Ok() reports it. NextOrder() hands out the stock by an atomic
 * counter and Post() sends the result.
 */
#include "bench/BenchBank.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "codes/Hex.h"
#include "codes/JsonWriter.h"

BenchBank::BenchBank(size_t ready)
{
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/qomet-bench-bank-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    m_root = folder;
    const std::string data = m_root + "/data";
    std::filesystem::create_directories(data + "/cards");
    // The temporary stream closes at the end of this statement, so the key is on disk before the
    // service is built on the folder.
    std::ofstream(data + "/cards/card.pem") << m_card.PublicPem();
    m_service = std::make_unique<qomet::bank::BankService>(data);
    m_server = std::make_unique<qomet::bank::BankServer>(*m_service, QOMET_BANK_WWW, data + "/qomet.js");
    const int port = m_server->Bind(0);
    m_thread = std::thread([this] { m_server->Run(); });

    using qomet::bank::test::CardKey;
    const std::string enrolment = JsonWriter()
                                      .StartObject()
                                      .Member("givenName", "Jan")
                                      .Member("surname", "Kowalski")
                                      .Member("fingerprint", m_customer.Fingerprint())
                                      .Member("request", m_customer.Request(CardKey::BankSubject("Jan Kowalski")))
                                      .Member("keySignature", m_card.AttestHex(m_customer))
                                      .EndObject()
                                      .TakeText();
    httplib::Client client(qomet::bank::BankServer::Host(), port);
    const auto enrolled = client.Post("/api/enrol", enrolment, "application/json");
    if (!enrolled || enrolled->status != 201)
        return;
    for (size_t n = 0; n < ready; ++n)
        m_ready.push_back(Order(n));
    // Set last: a port above 0 means enrolled and fully stocked.
    m_port = port;
}

BenchBank::~BenchBank()
{
    if (m_server)
        m_server->Stop();
    if (m_thread.joinable())
        m_thread.join();
    // The server was built on a reference to the service, so it goes first, and only after its
    // thread has ended.
    m_server.reset();
    m_service.reset();
    if (!m_root.empty())
        std::filesystem::remove_all(m_root);
}

std::string BenchBank::Order(size_t number) const
{
    // Number 7 ends the text in "10000001/B7|". The signature covers this plain text, not the hex
    // form sent beside it.
    const std::string order =
        "1:Kwota:100,00 PLN|2:Tytul:czynsz|_IDENTYFIKACJA:10000001/B" + std::to_string(number) + "|";
    return JsonWriter()
        .StartObject()
        .Member("customer", "10000001")
        .Member("order", Hex::Encode(order))
        .Member("signature", m_customer.SignHex(order))
        .EndObject()
        .TakeText();
}

std::string BenchBank::NextOrder()
{
    // With 100 ready orders, numbers 0 to 99 come from the stock and 100 is signed here. The stock
    // no longer changes after construction, so threads can read it without a lock.
    const size_t number = m_next++;
    return number < m_ready.size() ? m_ready[number] : Order(number);
}

bool BenchBank::Post(httplib::Client& client, const std::string& body)
{
    const auto answer = client.Post("/api/orders", body, "application/json");
    return answer && answer->status == 200;
}
