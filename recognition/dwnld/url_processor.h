#pragma once
// The entry point of recognition. The main window owns one, registers its
// (classifier, recognizer) pairs once and calls Process on its request
// thread. Process offers the address to every pair, follows redirects when
// no classifier accepts it, lets accepting recognizers fetch and parse, and
// gathers what they report into its own item list and file table under
// processor-wide ids, forwarding their events to the client.
//
// Threads: Process and every event run on the caller's thread (recognizers
// call back synchronously inside Recognize). Stop may come from any thread;
// it only sets flags and stops downloaders and recognizers. Provider
// operations may come from any thread while Process runs.
// Locks: each list has its own. The id map's lock may be held while the item
// list's lock and the generator's lock are taken; no other lock is held while
// another is taken, and none while an event is raised or a recognizer is
// called.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/general/item_id_generator.h"
#include "core/sys/cs_wrapper.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "core/sys/shared_ptr.h"
#include "download/web/web_types.h"
#include "recognition/dwnld/base_url_classifier.h"
#include "recognition/dwnld/base_url_recognizer.h"
#include "recognition/dwnld/dwnld_files_provider.h"
#include "recognition/dwnld/dwnld_item_provider.h"
#include "core/general/id_provider.h"
#include "recognition/dwnld/redirect_resolver.h"
#include "recognition/dwnld/url_recognizer_callback.h"

namespace tarvell::dwnld {

class CUrlProcessor : public CDwnldItemProvider,
                      public CDwnldFilesProvider,
                      public CUrlRecognizerCallback,
                      public tarvell::general::CIdProvider {
public:
    struct _TRawRecognizerItemIds {
        std::uint64_t recognizerId = 0;
        std::uint64_t itemId = 0;
        std::uint64_t parentItemId = 0;
    };
    struct _TAbsRecognizerItemIds {
        std::uint64_t itemId = 0;
        std::uint64_t parentItemId = 0;
    };
    // By recognizer id, then parent item id, then item id.
    struct _CRawRecognizerItemCmp {
        bool operator()(const _TRawRecognizerItemIds& a, const _TRawRecognizerItemIds& b) const;
    };

    static constexpr std::size_t kMaxMappedIds = 0x4000;
    static constexpr int kMaxCycles = 5;

    CUrlProcessor() = default;
    CUrlProcessor(const CUrlProcessor&) = delete;
    CUrlProcessor& operator=(const CUrlProcessor&) = delete;
    ~CUrlProcessor() override;

    // Ignored while processing.
    void SetCallback(CUrlRecognizerCallback* client);
    void SetItemIdGenerator(tarvell::general::CBaseItemIdGenerator* generator);
    void SetProxy(const tarvell::web::TNetProxy& proxy) { m_proxy.Set(proxy); }
    void SetCredentials(const tarvell::web::TNetCredentials& credentials) { m_credentials.Set(credentials); }
    void SetAcceptLanguage(const std::wstring& value) { m_acceptLanguage.Set(value); }
    bool IsBusy() const { return m_processing.Get(); }

    // Takes ownership of both objects and gives them a new id, which it
    // returns. Refused (0, the caller keeps both) while processing, for a
    // null pointer or without an item-id generator.
    std::uint64_t AddRecognizer(CBaseUrlClassifier* classifier, CBaseUrlRecognizer* recognizer);
    // 0, or 318 when no registered recognizer has that id.
    int GetRecognizerCookies(std::uint64_t recognizerId, std::wstring& cookies);

    // Synchronous. The first recognizer failure, or 0 once any item received
    // files; 0 as well when no classifier accepted the address. A second call
    // while one runs is refused with 170 and changes nothing.
    TResult Process(TResult& result, const std::wstring& url);
    void Stop();

    // CDwnldItemProvider
    int GetItemCount() override;
    bool GetItem(int index, TMediaItem& item) override;
    bool GetItemById(std::uint64_t itemId, TMediaItem& item) override;
    bool FindItem(const CMediaItemPredicate* predicate, TMediaItem& item) override;
    // CDwnldFilesProvider
    int GetFileCount(std::uint64_t itemId) override;
    bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) override;
    // CUrlRecognizerCallback
    void OnRecognizeBegin(std::uint64_t ownerId, int mode) override;
    void OnRecognizeEnd(std::uint64_t ownerId, int mode) override;
    void OnItemBegin(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) override;
    void OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) override;
    void OnItemNotify(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int code) override;
    void OnItemError(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, TResult result) override;

private:
    struct TPair {
        tarvell::smartptr::CSharedPtr<CBaseUrlClassifier> classifier;
        tarvell::smartptr::CSharedPtr<CBaseUrlRecognizer> recognizer;
    };
    struct TPairView {
        CBaseUrlClassifier* classifier;
        CBaseUrlRecognizer* recognizer;
    };
    using TIdMap = std::map<_TRawRecognizerItemIds, _TAbsRecognizerItemIds, _CRawRecognizerItemCmp>;

    std::vector<TPairView> GetPairs() const;
    CBaseUrlRecognizer* FindRecognizer(std::uint64_t recognizerId) const;
    bool MapItemIds(std::uint64_t r, std::uint64_t i, std::uint64_t p, _TAbsRecognizerItemIds& mapped);
    bool FindItemIds(std::uint64_t r, std::uint64_t i, std::uint64_t p, _TAbsRecognizerItemIds& mapped);
    void UpdateItemById(CBaseUrlRecognizer* recognizer, std::uint64_t itemId, std::uint64_t parentId);
    void UpdateItem(CBaseUrlRecognizer* recognizer, const TMediaItem& item);
    void StoreItemData(CBaseUrlRecognizer* recognizer, const _TAbsRecognizerItemIds& mapped, const TMediaItem& data);
    void CollectRecognizerItems(CBaseUrlRecognizer* recognizer);
    void CollectItemFiles(std::uint64_t mappedItemId, CBaseUrlRecognizer* recognizer, std::uint64_t itemId);
    bool IsStopped() const { return m_stop.Get(); }

    tarvell::sys::TLockedValue<bool> m_processing{false};
    tarvell::sys::TLockedValue<bool> m_stop{false};
    tarvell::sys::CSafeDataHolder<tarvell::web::TNetProxy> m_proxy;
    tarvell::sys::CSafeDataHolder<tarvell::web::TNetCredentials> m_credentials;
    tarvell::sys::CSafeDataHolder<std::wstring> m_acceptLanguage;
    tarvell::sys::CSafeDataHolder<std::vector<TMediaItem>> m_items;
    tarvell::sys::CSafeDataHolder<std::map<std::uint64_t, std::vector<TMediaFile>>> m_files;
    tarvell::sys::CSafeDataHolder<TIdMap> m_idMap;
    tarvell::sys::TLockedValue<CUrlRecognizerCallback*> m_client{nullptr};
    tarvell::sys::TLockedValue<tarvell::general::CBaseItemIdGenerator*> m_generator{nullptr};
    // Registration only grows, and only while not processing; the lock keeps
    // a registration on one thread from racing a Stop on another.
    mutable tarvell::sys::CCsWrapper m_pairsLock;
    std::vector<TPair> m_pairs;
    CRedirectResolver m_resolver;
};

} // namespace tarvell::dwnld
