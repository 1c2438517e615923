#include "history/HistoryIndexLoad.h"

namespace tw {

std::shared_ptr<HistoryIndex> ReadHistoryIndex(fb::Statement& listAll, const ColumnBytes& bytes,
                                               const std::atomic<bool>* stop)
{
    auto index = std::make_shared<HistoryIndex>(bytes);
    listAll.execute();
    for (size_t rows = 0; listAll.fetch(); ++rows) {
        if (stop && rows % 4096 == 0 && stop->load(std::memory_order_relaxed)) {
            listAll.close();
            return nullptr;
        }
        index->add({static_cast<int32_t>(listAll.asInt(0)), listAll.textView(1), listAll.textView(2),
                    static_cast<int>(listAll.asInt(3)), static_cast<int>(listAll.asInt(4)),
                    listAll.isNull(5) ? 0 : static_cast<int>(listAll.asInt(5)), listAll.textView(6)});
    }
    listAll.close();
    index->finishLoading();
    return index;
}

HistoryIndexLoad::HistoryIndexLoad(const std::string& engineFileName, const fb::ConnectionParams& params,
                                   const ColumnBytes& bytes)
    : transaction_(attachment_), bytes_(bytes)
{
    attachment_.attach(engineFileName, params);
    transaction_.startReadOnly();
}

HistoryIndexLoad::~HistoryIndexLoad()
{
    transaction_.rollback();
    attachment_.detach();
}

std::shared_ptr<HistoryIndex> HistoryIndexLoad::run(const std::atomic<bool>& stop)
{
    try {
        fb::Statement listAll(attachment_, transaction_,
                              "select crc, dt, item, urllen, gzip, withtitle, mark from tracewood");
        return ReadHistoryIndex(listAll, bytes_, &stop);
    } catch (const std::exception& e) {
        error_ = e.what();
        return nullptr;
    }
}

}  // namespace tw
