/*
 * Runs recognition of one address at a time and republishes what recognizers report under
 * processor-wide ids. Process walks addresses breadth-first for up to kMaxCycles rounds, offering
 * each to every registered pair, following redirects when a classifier refuses, and queueing
 * addresses that recognized items mark for further recognition. Recognizers call back
 * synchronously into the event methods here. MapItemIds turns each (recognizer, item, parent)
 * triple into generator ids and appends a processor item the first time. OnItemEnd and
 * OnRecognizeEnd copy item data and files into m_items and m_files, which the provider methods
 * read and each Process clears first.
 */
#include "recognition/dwnld/url_processor.h"

#include <mutex>
#include <set>

#include "recognition/dwnld/video_format.h"

namespace tarvell::dwnld {

// Lexicographic over recognizer, parent, item; with the parent ahead of the item, an item cannot
// be found by recognizer and item id alone without a scan, as MapItemIds does.
bool CUrlProcessor::_CRawRecognizerItemCmp::operator()(const _TRawRecognizerItemIds& a,
                                                       const _TRawRecognizerItemIds& b) const
{
    if (a.recognizerId != b.recognizerId)
        return a.recognizerId < b.recognizerId;
    if (a.parentItemId != b.parentItemId)
        return a.parentItemId < b.parentItemId;
    return a.itemId < b.itemId;
}

CUrlProcessor::~CUrlProcessor()
{
    // Stops any running Process the same way an outside Stop call does.
    Stop();
}

void CUrlProcessor::SetCallback(CUrlRecognizerCallback* client)
{
    if (!IsBusy())
        m_client.Set(client);
}

void CUrlProcessor::SetItemIdGenerator(tarvell::general::CBaseItemIdGenerator* generator)
{
    if (!IsBusy())
        m_generator.Set(generator);
}

std::uint64_t CUrlProcessor::AddRecognizer(CBaseUrlClassifier* classifier, CBaseUrlRecognizer* recognizer)
{
    // The generator is read first; on any refusal nothing is taken over and no id is used up.
    tarvell::general::CBaseItemIdGenerator* generator = m_generator.Get();
    if (IsBusy() || classifier == nullptr || recognizer == nullptr || generator == nullptr)
        return 0;
    // Classifier and recognizer share this one id, which then names the recognizer in events,
    // FindRecognizer and GetRecognizerCookies.
    const std::uint64_t id = generator->GetNextId();
    classifier->SetId(id);
    recognizer->SetId(id);
    // A recognizer that is already busy is still registered, but is not hooked to this processor's
    // callback here.
    if (!recognizer->IsBusy())
        recognizer->SetCallback(this);
    std::lock_guard g(m_pairsLock);
    // The shared pointers own both objects from here on; m_pairs is never shrunk in this class, so
    // raw pointers taken from GetPairs stay valid while the processor lives.
    m_pairs.push_back(TPair{tarvell::smartptr::CSharedPtr<CBaseUrlClassifier>(classifier),
                            tarvell::smartptr::CSharedPtr<CBaseUrlRecognizer>(recognizer)});
    return id;
}

std::vector<CUrlProcessor::TPairView> CUrlProcessor::GetPairs() const
{
    // Copies the raw pointers under the lock so that callers loop over them and call into
    // recognizers with no lock of ours held.
    std::lock_guard g(m_pairsLock);
    std::vector<TPairView> pairs;
    pairs.reserve(m_pairs.size());
    for (const auto& p : m_pairs)
        pairs.push_back(TPairView{p.classifier.Get(), p.recognizer.Get()});
    return pairs;
}

CBaseUrlRecognizer* CUrlProcessor::FindRecognizer(std::uint64_t recognizerId) const
{
    // Linear search in registration order; the first pair with that id wins, nullptr when none has
    // it.
    for (const auto& p : GetPairs())
        if (p.recognizer->GetId() == recognizerId)
            return p.recognizer;
    return nullptr;
}

int CUrlProcessor::GetRecognizerCookies(std::uint64_t recognizerId, std::wstring& cookies)
{
    CBaseUrlRecognizer* recognizer = FindRecognizer(recognizerId);
    if (recognizer == nullptr)
        return static_cast<int>(tarvell::sys::kErrNotFound);
    recognizer->GetResponseCookies(cookies);
    return 0;
}

TResult CUrlProcessor::Process(TResult& result, const std::wstring& url)
{
    // Exchange sets the flag and returns its previous value, so of two racing calls only one sees
    // false and runs; the refused one touches no table.
    if (m_processing.Exchange(true)) {
        result = MakeResult(0, tarvell::sys::kErrBusy);
        return result;
    }
    // The processor's stop flag is cleared here, so a Stop that came before this run began does
    // not end it.
    m_stop.Set(false);
    result = 0;
    {
        // Tables of the previous run are emptied before any event can arrive, so provider reads
        // during this run see only its own items and files.
        std::lock_guard g(m_items);
        m_items.Value().clear();
    }
    {
        std::lock_guard g(m_files);
        m_files.Value().clear();
    }
    {
        std::lock_guard g(m_idMap);
        m_idMap.Value().clear();
    }

    CUrlRecognizerCallback* client = m_client.Get();
    if (client != nullptr)
        client->OnRecognizeBegin(GetId(), 1);

    // Proxy, credentials and the pair list are read once, so changes to them made during the run
    // take effect from the next Process.
    const tarvell::web::TNetProxy proxy = m_proxy.Get();
    const tarvell::web::TNetCredentials credentials = m_credentials.Get();
    const std::vector<TPairView> pairs = GetPairs();

    std::set<std::wstring> current{url};
    std::set<std::wstring> next;
    // Breadth-first: each cycle handles the addresses found in the previous one, so with five
    // cycles an address reached only after five further-recognition steps is never processed.
    for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
        if (IsStopped())
            break;
        for (const std::wstring& address : current) {
            if (IsStopped())
                break;
            // working is not reset between pairs, so once a redirect has been followed for one
            // pair, the later pairs of this address are offered the target.
            std::wstring working = address;
            for (const TPairView& pair : pairs) {
                if (IsStopped())
                    break;
                std::wstring normalized;
                TUrlTypeInfo typeInfo;
                TResult classified = 0;
                pair.classifier->Classify(classified, working, normalized, typeInfo);
                // A refusing classifier gets one more chance: the redirect chain is followed with
                // the run's network settings and the final address is classified again; a chain
                // ending without a 200 leaves the target empty and the pair is skipped.
                if (IsFailed(classified)) {
                    m_resolver.GetDownloader().SetProxy(proxy);
                    m_resolver.GetDownloader().SetCredentials(credentials);
                    TResult resolved = 0;
                    m_resolver.Resolve(resolved, working);
                    std::wstring target;
                    m_resolver.GetTargetUrl(target);
                    if (IsFailed(resolved) || target.empty())
                        continue;
                    working = target;
                    pair.classifier->Classify(classified, working, normalized, typeInfo);
                    if (IsFailed(classified))
                        continue;
                }
                CBaseUrlRecognizer* recognizer = pair.recognizer;
                recognizer->SetCredentials(credentials);
                recognizer->SetProxy(proxy);
                // The language is added to the recognizer's request headers before each Recognize
                // when it is set; an empty value adds nothing.
                const std::wstring language = m_acceptLanguage.Get();
                tarvell::web::CBaseWebHeaders* headers = recognizer->GetRequestHeaders();
                if (!language.empty() && headers != nullptr)
                    headers->Add(L"Accept-Language", language);

                TResult recognized = 0;
                // Recognize is synchronous: the recognizer's events arrive on this thread before
                // it returns and fill m_items and m_files through the handlers below.
                recognizer->Recognize(recognized, normalized, 1);
                if (IsFailed(recognized)) {
                    if (result == 0)
                        result = recognized; // only the first failure counts
                    continue;
                }
                // Items flagged for further recognition queue their source address for the next
                // cycle unless it is among this cycle's addresses; the set keeps one copy of each.
                for (int i = 0; i < recognizer->GetItemCount(); ++i) {
                    if (IsStopped())
                        break;
                    TMediaItem item;
                    if (!recognizer->GetItem(i, item))
                        continue;
                    if (item.recognizeFurther && !item.sourceUrl.empty() && current.count(item.sourceUrl) == 0)
                        next.insert(item.sourceUrl);
                }
            }
        }
        // The loop ends early when a cycle queued nothing: a single address whose items carry no
        // further address ends after one cycle.
        current.swap(next);
        next.clear();
        if (current.empty())
            break;
    }

    // A failure is withdrawn when any item holds at least one file; lists are tested for emptiness
    // because CollectItemFiles can create an entry and then drop every file for lacking a URL.
    if (IsFailed(result)) {
        std::lock_guard g(m_files);
        for (const auto& entry : m_files.Value())
            if (!entry.second.empty()) {
                result = 0;
                break;
            }
    }

    if (client != nullptr)
        client->OnRecognizeEnd(GetId(), 1);
    // The busy flag is cleared last, after the client's end event, so the setters stay refused
    // until the run is fully over.
    m_processing.Set(false);
    return result;
}

void CUrlProcessor::Stop()
{
    // Process and the event handlers test this flag between steps, so a run winds down at its next
    // test and later events are not forwarded; the next Process clears it again.
    m_stop.Set(true);
    m_resolver.Stop();
    TResult r = 0;
    m_resolver.GetDownloader().Stop(r);
    for (const auto& p : GetPairs())
        p.recognizer->Stop();
}

bool CUrlProcessor::FindItemIds(std::uint64_t r, std::uint64_t i, std::uint64_t p, _TAbsRecognizerItemIds& mapped)
{
    // Lookup only: unlike MapItemIds it never creates ids, so a triple never mapped yields false.
    std::lock_guard g(m_idMap);
    const auto it = m_idMap.Value().find(_TRawRecognizerItemIds{r, i, p});
    if (it == m_idMap.Value().end())
        return false;
    mapped = it->second;
    return true;
}

bool CUrlProcessor::MapItemIds(std::uint64_t r, std::uint64_t i, std::uint64_t p, _TAbsRecognizerItemIds& mapped)
{
    // The generator pointer is read before the map lock; GetNextId and the item list's lock are
    // then taken with the map lock held, the order the class allows.
    tarvell::general::CBaseItemIdGenerator* generator = m_generator.Get();
    std::lock_guard g(m_idMap);
    TIdMap& map = m_idMap.Value();
    const auto found = map.find(_TRawRecognizerItemIds{r, i, p});
    // A triple already seen keeps its ids, so repeated begin and end events for one item lead to
    // the same processor item.
    if (found != map.end()) {
        mapped = found->second;
        return true;
    }
    // At most kMaxMappedIds (16384) triples are mapped per run; past that, or with no generator,
    // the item is refused and the callers drop its event.
    if (generator == nullptr || map.size() >= kMaxMappedIds)
        return false;

    // Each newly mapped triple gets a bare processor item with the new ids and the recognizer's id
    // as provider; its data arrives later through StoreItemData.
    auto appendItem = [this, r](const _TAbsRecognizerItemIds& ids) {
        TMediaItem item;
        item.itemId = ids.itemId;
        item.parentItemId = ids.parentItemId;
        item.providerId = r;
        std::lock_guard gi(m_items);
        m_items.Value().push_back(item);
    };

    _TAbsRecognizerItemIds result;
    if (p == 0) {
        result = {generator->GetNextId(), 0};
    } else {
        const _TAbsRecognizerItemIds* parent = nullptr;
        // The parent is matched by recognizer and item id under whatever parent it was reported
        // with, which the map's order cannot look up directly, hence the scan.
        for (const auto& entry : map)
            if (entry.first.recognizerId == r && entry.first.itemId == p) {
                parent = &entry.second;
                break;
            }
        if (parent != nullptr) {
            result = {generator->GetNextId(), parent->itemId};
        } else {
            // The parent was never reported: a placeholder item stands for it.
            if (map.size() >= kMaxMappedIds - 1)
                return false;
            // Example: recognizer 7 reports item 3 under parent 2 first; key {7,2,0} gets new id A
            // with parent 0, and item 3 gets new id B with parent A. Two entries are added, hence
            // the check for two free slots; a later report of item 2 with parent 0 reuses A.
            const _TAbsRecognizerItemIds placeholder{generator->GetNextId(), 0};
            map.emplace(_TRawRecognizerItemIds{r, p, 0}, placeholder);
            appendItem(placeholder);
            result = {generator->GetNextId(), placeholder.itemId};
        }
    }
    map.emplace(_TRawRecognizerItemIds{r, i, p}, result);
    appendItem(result);
    mapped = result;
    return true;
}

void CUrlProcessor::StoreItemData(CBaseUrlRecognizer* recognizer, const _TAbsRecognizerItemIds& mapped,
                                  const TMediaItem& data)
{
    // Finds the processor item by its mapped id; providerId and parent are set after the copy so
    // they hold the recognizer's id and the processor-wide parent whatever the data carries. No
    // match changes nothing.
    std::lock_guard g(m_items);
    for (auto& item : m_items.Value())
        if (item.itemId == mapped.itemId) {
            item.CopyDataFrom(data);
            item.providerId = recognizer->GetId();
            item.parentItemId = mapped.parentItemId;
            break;
        }
}

void CUrlProcessor::UpdateItemById(CBaseUrlRecognizer* recognizer, std::uint64_t itemId, std::uint64_t parentId)
{
    _TAbsRecognizerItemIds mapped;
    // Only mapped items are updated; the recognizer is asked by its own item id, while data and
    // files are stored under the mapped id.
    if (!FindItemIds(recognizer->GetId(), itemId, parentId, mapped))
        return;
    TMediaItem data;
    if (!recognizer->GetItemById(itemId, data))
        return;
    StoreItemData(recognizer, mapped, data);
    CollectItemFiles(mapped.itemId, recognizer, itemId);
}

void CUrlProcessor::UpdateItem(CBaseUrlRecognizer* recognizer, const TMediaItem& item)
{
    _TAbsRecognizerItemIds mapped;
    if (!FindItemIds(recognizer->GetId(), item.itemId, item.parentItemId, mapped))
        return;
    StoreItemData(recognizer, mapped, item);
    CollectItemFiles(mapped.itemId, recognizer, item.itemId);
}

void CUrlProcessor::CollectRecognizerItems(CBaseUrlRecognizer* recognizer)
{
    // Walks every item the recognizer holds; UpdateItem skips those never mapped by an item event,
    // so they add nothing to the processor.
    for (int i = 0; i < recognizer->GetItemCount(); ++i) {
        TMediaItem item;
        if (recognizer->GetItem(i, item))
            UpdateItem(recognizer, item);
    }
}

void CUrlProcessor::CollectItemFiles(std::uint64_t mappedItemId, CBaseUrlRecognizer* recognizer,
                                     std::uint64_t itemId)
{
    // A zero or negative count returns before m_files is touched, so such an item gets no entry.
    const int count = recognizer->GetFileCount(itemId);
    if (count <= 0)
        return;
    // Read from the recognizer first: no lock of ours is held while calling it.
    std::vector<TMediaFile> incoming;
    for (int i = 0; i < count; ++i) {
        TMediaFile file;
        if (recognizer->GetFile(itemId, i, file) && !file.url.empty())
            incoming.push_back(std::move(file));
    }
    std::lock_guard g(m_files);
    std::vector<TMediaFile>& list = m_files.Value()[mappedItemId];
    // New files are numbered after the highest id in the item's list, e.g. ids 1 and 2 give 3,
    // then 4; a file whose URL is already listed, also earlier in this batch, is updated in place
    // and keeps its id.
    std::uint64_t last = 0;
    for (const auto& f : list)
        if (f.fileId > last)
            last = f.fileId;
    for (auto& file : incoming) {
        auto found = FindMediaFileByUrl(list.begin(), list.end(), file.url);
        if (found == list.end()) {
            file.fileId = ++last;
            file.parentId = 0;
            list.push_back(std::move(file));
        } else {
            found->CopyDataFrom(file);
        }
    }
}

int CUrlProcessor::GetItemCount()
{
    std::lock_guard g(m_items);
    return static_cast<int>(m_items.Value().size());
}

bool CUrlProcessor::GetItem(int index, TMediaItem& item)
{
    std::lock_guard g(m_items);
    const auto& items = m_items.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return false;
    item = items[static_cast<std::size_t>(index)];
    return true;
}

bool CUrlProcessor::GetItemById(std::uint64_t itemId, TMediaItem& item)
{
    std::lock_guard g(m_items);
    for (const auto& it : m_items.Value())
        if (it.itemId == itemId) {
            item = it;
            return true;
        }
    return false;
}

bool CUrlProcessor::FindItem(const CMediaItemPredicate* predicate, TMediaItem& item)
{
    if (predicate == nullptr)
        return false;
    const std::vector<TMediaItem> items = m_items.Get(); // the predicate is called without our lock
    for (const auto& it : items)
        if (predicate->Test(it) == 0) {
            item = it;
            return true;
        }
    return false;
}

int CUrlProcessor::GetFileCount(std::uint64_t itemId)
{
    std::lock_guard g(m_files);
    const auto it = m_files.Value().find(itemId);
    // 0 both for an unknown id and for an entry whose list is empty.
    return it == m_files.Value().end() ? 0 : static_cast<int>(it->second.size());
}

bool CUrlProcessor::GetFile(std::uint64_t itemId, int index, TMediaFile& file)
{
    std::lock_guard g(m_files);
    const auto it = m_files.Value().find(itemId);
    if (it == m_files.Value().end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size())
        return false;
    file = it->second[static_cast<std::size_t>(index)];
    return true;
}

void CUrlProcessor::OnRecognizeBegin(std::uint64_t ownerId, int mode)
{
    if (IsStopped()) {
        // A Stop that came as the recognizer was about to begin: its run
        // has just cleared the recognizer's own stop flag, so it is stopped
        // again here, before its first request.
        if (CBaseUrlRecognizer* recognizer = FindRecognizer(ownerId))
            recognizer->Stop();
        return;
    }
    // The recognizer's run is shown to the client as an item whose id is the recognizer's id, with
    // parent 0; OnRecognizeEnd closes it with OnItemEnd.
    if (CUrlRecognizerCallback* client = m_client.Get())
        client->OnItemBegin(GetId(), ownerId, 0, mode);
}

void CUrlProcessor::OnItemBegin(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode)
{
    if (IsStopped())
        return;
    _TAbsRecognizerItemIds mapped;
    // Mapping creates the processor item on first sight; when it is refused the event is not
    // forwarded.
    if (!MapItemIds(ownerId, itemId, parentId, mapped))
        return;
    if (CUrlRecognizerCallback* client = m_client.Get())
        client->OnItemBegin(GetId(), mapped.itemId, mapped.parentItemId, mode);
}

void CUrlProcessor::OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode)
{
    if (IsStopped())
        return;
    _TAbsRecognizerItemIds mapped;
    // Mapping again covers an item whose begin event never came; data and files are stored before
    // the client hears of the end, so a client reading the providers from OnItemEnd finds them.
    if (!MapItemIds(ownerId, itemId, parentId, mapped))
        return;
    if (CBaseUrlRecognizer* recognizer = FindRecognizer(ownerId))
        UpdateItemById(recognizer, itemId, parentId);
    if (CUrlRecognizerCallback* client = m_client.Get())
        client->OnItemEnd(GetId(), mapped.itemId, mapped.parentItemId, mode);
}

void CUrlProcessor::OnItemNotify(std::uint64_t, std::uint64_t, std::uint64_t, int)
{
}

void CUrlProcessor::OnItemError(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, TResult result)
{
    if (IsStopped())
        return;
    _TAbsRecognizerItemIds mapped;
    // Find rather than Map: an error for an item never mapped adds no item and reaches no client.
    if (!FindItemIds(ownerId, itemId, parentId, mapped))
        return;
    if (CUrlRecognizerCallback* client = m_client.Get())
        client->OnItemError(GetId(), mapped.itemId, mapped.parentItemId, result);
}

void CUrlProcessor::OnRecognizeEnd(std::uint64_t ownerId, int mode)
{
    if (IsStopped())
        return;
    // Items already stored by their end events are stored again from the recognizer's final list.
    if (CBaseUrlRecognizer* recognizer = FindRecognizer(ownerId))
        CollectRecognizerItems(recognizer);
    if (CUrlRecognizerCallback* client = m_client.Get())
        client->OnItemEnd(GetId(), ownerId, 0, mode);
}

} // namespace tarvell::dwnld
