#include "RDSBlockSync.h"

#include <algorithm>
#include <cmath>

namespace
{
// Parity rows for the sixteen most recently received bits of a block window, oldest first.
// The ten oldest bits of the window enter the syndrome unchanged (identity rows).
constexpr uint16_t PARITY_ROWS[16] = {0x2DC, 0x16E, 0x0B7, 0x287, 0x39F, 0x313, 0x355, 0x376,
                                      0x1BB, 0x201, 0x3DC, 0x1EE, 0x0F7, 0x2A7, 0x38F, 0x31B};
// Offset words A, B, C, C', D, and the syndromes of blocks that carry them.
constexpr uint16_t OFFSET_WORDS[5] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};
constexpr uint16_t OFFSET_SYNDROMES[5] = {0x3D8, 0x3D4, 0x25C, 0x3CC, 0x258};
constexpr int OFFSET_A = 0, OFFSET_B = 1, OFFSET_C = 2, OFFSET_CP = 3, OFFSET_D = 4;
// The block (0 A .. 3 D) each offset word marks.
constexpr int BLOCK_OF[5] = {0, 1, 2, 2, 3};
// Generator polynomial x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
constexpr unsigned int GENERATOR = 0x5B9;
constexpr unsigned int BLOCK_BITS = 26;
constexpr unsigned int CHANNEL_BITS = BLOCK_BITS + 1;
constexpr uint32_t WINDOW_MASK = (1u << BLOCK_BITS) - 1;
constexpr uint16_t VERSION_B = 0x0800;

uint16_t Info(uint32_t block) { return static_cast<uint16_t>((block >> 10) & 0xFFFF); }

// Error trapping of a failed syndrome r over the sixteen information bits, oldest first.
// Returns the residual syndrome (0 when a burst of up to five bits explains r) and sets flips
// to the window bits the trapping inverts on the way.
unsigned int TrapBurst(unsigned int r, uint32_t& flips)
{
  uint32_t bit = 1u << (BLOCK_BITS - 1);
  flips = 0;
  for (int k = 0; k < 16; ++k)
  {
    if (r & 0x200)
    {
      if (r & 0x1F)
        r = (r << 1) ^ GENERATOR;
      else
      {
        flips |= bit;
        r <<= 1;
      }
    }
    else
      r <<= 1;
    bit >>= 1;
  }
  return r & 0x3FF;
}

// The cost of the cheaper of the two sets of wrong decisions that invert the data bits of
// errors (data bit b lies between decisions b and b + 1); for hard decisions, the number of
// wrong bits.
float DecisionCost(const cRDSBlockSync::sWindow& w, uint32_t errors)
{
  if (!w.soft)
    return static_cast<float>(__builtin_popcount(errors));
  float cost[2] = {0.0f, 0.0f};
  for (unsigned int first = 0; first < 2; ++first)
  {
    unsigned int c = first;  // whether decision j is wrong, from j = 26 down
    cost[first] += c ? w.confidence[BLOCK_BITS] : 0.0f;
    for (int j = BLOCK_BITS - 1; j >= 0; --j)
    {
      c ^= (errors >> j) & 1u;
      cost[first] += c ? w.confidence[j] : 0.0f;
    }
  }
  return std::fmin(cost[0], cost[1]);
}

// The data bits a wrong decision j inverts (0 = the newest of the window, 26 = the one before
// its oldest bit): the bits j and j - 1 it lies between, and their syndrome.
uint32_t DecisionMask(unsigned int j)
{
  uint32_t mask = 0;
  for (unsigned int b = j > 0 ? j - 1 : 0; b <= j && b < BLOCK_BITS; ++b)
    mask ^= 1u << b;
  return mask;
}

unsigned int DecisionSyndrome(unsigned int j)
{
  unsigned int syndrome = 0;
  for (unsigned int b = j > 0 ? j - 1 : 0; b <= j && b < BLOCK_BITS; ++b)
    syndrome ^= b >= 16 ? 1u << (b - 16) : PARITY_ROWS[15 - b];
  return syndrome;
}

// A block whose decisions are weak as a whole is no block of a station whose signal holds (the
// signal has gone, as at the end of a recording, or is fading): with many unsure decisions a
// cheap set that clears any syndrome is found by chance.
bool Weak(const cRDSBlockSync::sWindow& w)
{
  float sum = 0.0f;
  for (unsigned int j = 0; j < CHANNEL_BITS; ++j)
    sum += w.confidence[j];
  return !(sum >= cRDSBlockSync::MIN_BLOCK_CONFIDENCE * CHANNEL_BITS);
}

// The N least sure decisions of the window, cheapest first: their positions and confidences;
// returns how many it found (N: a window holds more decisions than that).
template <unsigned int N>
unsigned int LeastSure(const cRDSBlockSync::sWindow& w, unsigned int (&pos)[N], float (&cost)[N])
{
  unsigned int n = 0;
  for (unsigned int j = 0; j < CHANNEL_BITS; ++j)
  {
    const float c = w.confidence[j];
    if (n == N && c >= cost[n - 1])
      continue;
    unsigned int i = n < N ? n++ : n - 1;
    for (; i > 0 && cost[i - 1] > c; --i)
    {
      pos[i] = pos[i - 1];
      cost[i] = cost[i - 1];
    }
    pos[i] = j;
    cost[i] = c;
  }
  return n;
}

// The cheapest non-empty set of wrong decisions whose syndrome is r, and what the next one
// costs, among sets of up to three of the least sure decisions and the channel errors behind
// the burst that error trapping finds. r = 0 looks for the wrong bits a clean check would miss.
void SearchSoft(const cRDSBlockSync::sWindow& w, unsigned int r, uint32_t& bestMask, float& best,
                float& second)
{
  best = INFINITY;
  second = INFINITY;
  bestMask = 0;
  auto consider = [&](uint32_t mask, float cost) {
    if (mask == bestMask && cost >= best)
      return;
    if (cost < best)
    {
      if (mask != bestMask)
        second = best;
      best = cost;
      bestMask = mask;
    }
    else if (cost < second)
      second = cost;
  };

  {
    uint32_t flips = 0;
    if (TrapBurst(r, flips) == 0 && flips)
      consider(flips, DecisionCost(w, flips));
  }

  constexpr unsigned int CANDIDATES = 10;
  unsigned int pos[CANDIDATES];
  float cost[CANDIDATES];
  const unsigned int n = LeastSure(w, pos, cost);
  unsigned int syndrome[CANDIDATES];
  uint32_t mask[CANDIDATES];
  for (unsigned int i = 0; i < n; ++i)
  {
    // A wrong decision j (0 = the newest of the window, 26 = the one before its oldest bit)
    // inverts the data bits j and j - 1 it lies between: its syndrome is the sum of theirs.
    const unsigned int j = pos[i];
    syndrome[i] = DecisionSyndrome(j);
    mask[i] = DecisionMask(j);
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    if (cost[i] >= second)
      break;
    if (syndrome[i] == r)
      consider(mask[i], cost[i]);
    for (unsigned int j = i + 1; j < n; ++j)
    {
      const float cij = cost[i] + cost[j];
      if (cij >= second)
        break;
      const unsigned int sij = syndrome[i] ^ syndrome[j];
      if (sij == r)
        consider(mask[i] ^ mask[j], cij);
      for (unsigned int k = j + 1; k < n; ++k)
      {
        const float cijk = cij + cost[k];
        if (cijk >= second)
          break;
        if ((sij ^ syndrome[k]) == r)
          consider(mask[i] ^ mask[j] ^ mask[k], cijk);
      }
    }
  }
}

// The soft block check on a failed syndrome r: the cheapest set of wrong decisions that
// explains it, taken when it is cheap and no other comes close.
bool CorrectSoft(const cRDSBlockSync::sWindow& w, unsigned int r, uint32_t& flipsOut,
                 float& costOut, float& marginOut)
{
  if (Weak(w))
    return false;
  uint32_t bestMask = 0;
  float best = 0.0f, second = 0.0f;
  SearchSoft(w, r, bestMask, best, second);
  if (bestMask == 0 || best > cRDSBlockSync::MAX_CORRECTION_COST ||
      second - best < cRDSBlockSync::CORRECTION_MARGIN)
    return false;
  flipsOut = bestMask;
  costOut = best;
  marginOut = second - best;
  return true;
}

}  // namespace

bool cRDSBlockSync::Ambiguous(const sWindow& window, bool weak)
{
  if (!window.soft)
    return false;
  const unsigned int decisions = weak ? AMBIGUOUS_DECISIONS_WEAK : AMBIGUOUS_DECISIONS;
  const float limit = weak ? AMBIGUOUS_COST_WEAK : AMBIGUOUS_COST;
  // Sets of up to AMBIGUOUS_DECISIONS of the least sure decisions costing at most
  // AMBIGUOUS_COST, depth first, cheapest first, whose syndromes cancel.
  constexpr unsigned int CANDIDATES = 12;
  unsigned int pos[CANDIDATES];
  float cost[CANDIDATES];
  const unsigned int n = LeastSure(window, pos, cost);
  unsigned int syndrome[CANDIDATES];
  for (unsigned int i = 0; i < n; ++i)
    syndrome[i] = DecisionSyndrome(pos[i]);
  struct sFrame
  {
    unsigned int next;
    unsigned int syndrome;
    float cost;
    unsigned int depth;
  };
  sFrame stack[AMBIGUOUS_DECISIONS_WEAK + 1];
  unsigned int top = 0;
  stack[0] = {0, 0, 0.0f, 0};
  while (true)
  {
    sFrame& f = stack[top];
    if (f.next >= n || f.depth == decisions || f.cost + cost[f.next] > limit)
    {
      if (top == 0)
        return false;
      --top;
      continue;
    }
    const unsigned int i = f.next++;
    const unsigned int s = f.syndrome ^ syndrome[i];
    if (s == 0)
      return true;
    stack[++top] = {i + 1, s, f.cost + cost[i], f.depth + 1};
  }
}

unsigned int cRDSBlockSync::Syndrome(uint32_t window)
{
  unsigned int s = (window >> 16) & 0x3FF;
  for (int k = 0; k < 16; ++k)
    if ((window >> (15 - k)) & 1)
      s ^= PARITY_ROWS[k];
  return s;
}

uint32_t cRDSBlockSync::Encode(uint16_t info, int offset)
{
  uint32_t r = static_cast<uint32_t>(info) << 10;
  for (int bit = 25; bit >= 10; --bit)
    if (r & (1u << bit))
      r ^= GENERATOR << (bit - 10);
  return (static_cast<uint32_t>(info) << 10) | ((r & 0x3FF) ^ OFFSET_WORDS[offset]);
}

bool cRDSBlockSync::Correct(const sWindow& window, unsigned int target, uint32_t& corrected,
                            float& cost, float& margin)
{
  margin = INFINITY;
  const unsigned int r = Syndrome(window.bits) ^ target;
  uint32_t flips = 0;
  cost = 0.0f;
  if (r != 0)
  {
    if (window.soft)
    {
      if (!CorrectSoft(window, r, flips, cost, margin))
        return false;
    }
    else
    {
      // Hard decisions carry no cost: the burst is what they can put right.
      if (TrapBurst(r, flips) != 0)
        return false;
      margin = 0.0f;
    }
  }
  corrected = window.bits ^ flips;
  return true;
}

float cRDSBlockSync::DistanceTo(const sWindow& window, uint32_t expected)
{
  return DecisionCost(window, (window.bits ^ expected) & WINDOW_MASK);
}

void cRDSBlockSync::Reset()
{
  m_ShiftReg = 0;
  for (unsigned int k = 0; k < HISTORY; ++k)
  {
    m_Bits[k] = 0;
    m_Confidence[k] = -1.0f;
    m_CleanOffset[k] = 0;
  }
  m_Pos = 0;
  m_BitsSeen = 0;
  m_BitTotal = 0;
  m_CleanWindows = 0;
  m_State = SYNC_SEARCHING;
  m_BitCount = 0;
  m_BlockIndex = 0;
  m_OffsetSel = 0;
  m_FailRun = 0;
  m_Valid = 0;
  m_Corrected = false;
  m_Pi = 0;
  m_PiKnown = false;
  m_PiClean = -1;
  m_TpPty = -1;
  m_Types = 0;
  m_HeldValid = false;
  m_HeldAge = 0;
  m_Doubt = 0.0f;
  m_DoubtCount = 0;
  m_BWordCount = m_BWordNext = 0;
  for (int slot = 0; slot < 2; ++slot)
    for (int key = 0; key < CONTENT_KEYS; ++key)
      m_ContentKnown[slot][key] = m_CandidateKnown[slot][key] = false;
}

cRDSBlockSync::sWindow cRDSBlockSync::WindowAt(unsigned int lag) const
{
  sWindow w{};
  w.soft = true;
  for (unsigned int j = 0; j < CHANNEL_BITS; ++j)
  {
    const unsigned int p = (m_Pos - lag - j) & (HISTORY - 1);
    if (j < BLOCK_BITS)
      w.bits |= static_cast<uint32_t>(m_Bits[p]) << j;
    w.confidence[j] = m_Confidence[p];
    w.soft = w.soft && m_Confidence[p] >= 0.0f;
  }
  return w;
}

unsigned int cRDSBlockSync::CheckBlock(unsigned int syndrome, int correct)
{
  const unsigned int r = Syndrome(m_ShiftReg & WINDOW_MASK) ^ syndrome;
  if (r == 0 || !correct)
    return r;
  uint32_t corrected = 0;
  float cost = 0.0f, margin = 0.0f;
  return Correct(WindowAt(0), syndrome, corrected, cost, margin) ? 0 : r;
}

void cRDSBlockSync::ProcessBit(int bit, float confidence)
{
  m_ShiftReg = (m_ShiftReg << 1) | static_cast<uint32_t>(bit & 1);
  m_Pos = (m_Pos + 1) & (HISTORY - 1);
  m_Bits[m_Pos] = static_cast<uint8_t>(bit & 1);
  // A non-finite confidence is no confidence.
  m_Confidence[m_Pos] = std::isfinite(confidence) ? confidence : 0.0f;
  if (m_BitsSeen < HISTORY)
    ++m_BitsSeen;
  ++m_BitTotal;

  // How many doubtful decisions a block holds, on average over the last blocks (measured
  // every 26 bits, locked or not; the first ones averaged evenly).
  if (++m_DoubtCount % BLOCK_BITS == 0 && m_BitsSeen > BLOCK_BITS)
  {
    float doubtful = 0.0f, sum = 0.0f;
    bool soft = true;
    for (unsigned int j = 0; j < CHANNEL_BITS; ++j)
    {
      const float c = m_Confidence[(m_Pos - j) & (HISTORY - 1)];
      soft = soft && c >= 0.0f;
      sum += c;
    }
    // Against the block's own mean, so that the count holds while the scale of the
    // confidences settles (after a burst of loud noise).
    const float limit = DOUBTFUL * sum / static_cast<float>(CHANNEL_BITS);
    for (unsigned int j = 0; j < CHANNEL_BITS; ++j)
      doubtful += m_Confidence[(m_Pos - j) & (HISTORY - 1)] < limit ? 1.0f : 0.0f;
    const unsigned int blocks = m_DoubtCount / BLOCK_BITS;
    const float gain = blocks < 8 ? 1.0f / static_cast<float>(blocks) : DOUBT_GAIN;
    if (soft)
      m_Doubt += gain * (doubtful - m_Doubt);
  }

  bool boundary = false;
  if (m_State == SYNC_LOCKED && ++m_BitCount == static_cast<int>(BLOCK_BITS))
  {
    m_BitCount = 0;
    boundary = true;
    LockedBlock();
  }
  if (m_BitsSeen >= BLOCK_BITS)
  {
    const unsigned int s = Syndrome(m_ShiftReg & WINDOW_MASK);
    int clean = -1;
    for (int o = 0; o < 5 && clean < 0; ++o)
      if (s == OFFSET_SYNDROMES[o])
        clean = o;
    m_CleanOffset[m_Pos] = static_cast<uint8_t>(clean + 1);
    if (clean >= 0)
      ++m_CleanWindows;
    if (!boundary)
      Acquire();
  }
}

void cRDSBlockSync::Acquire()
{
  if (m_BitsSeen < 2 * BLOCK_BITS)
    return;
  const int clean = static_cast<int>(m_CleanOffset[m_Pos]) - 1;
  const int before = static_cast<int>(m_CleanOffset[(m_Pos - BLOCK_BITS) & (HISTORY - 1)]) - 1;
  // While locked, only a clean pair elsewhere, with the held position failing, moves the lock.
  if (m_State == SYNC_LOCKED && (m_FailRun < 2 || clean < 0 || before < 0))
    return;
  if (clean < 0 && before < 0)
    return;
  const sWindow older = WindowAt(BLOCK_BITS);
  const sWindow current = WindowAt(0);
  if (clean >= 0 && before >= 0)
  {
    if (Next(before, Info(older.bits)) == clean)
      Lock(before, older, clean, current);
    return;
  }
  uint32_t corrected = 0;
  float cost = 0.0f, margin = 0.0f;
  if (clean >= 0)
  {
    // A clean block, and the one before it put right by a soft correction.
    if (!older.soft)
      return;
    for (int o = 0; o < 5; ++o)
      if (Correct(older, OFFSET_SYNDROMES[o], corrected, cost, margin) &&
          Next(o, Info(corrected)) == clean)
      {
        Lock(o, older, clean, current);
        return;
      }
    return;
  }
  // The block after a clean one, put right by a soft correction.
  const int o = Next(before, Info(older.bits));
  if (current.soft && Correct(current, OFFSET_SYNDROMES[o], corrected, cost, margin))
    Lock(before, older, o, current);
}

int cRDSBlockSync::Next(int offset, uint16_t info)
{
  switch (offset)
  {
    case OFFSET_A:
      return OFFSET_B;
    case OFFSET_B:
      return (info & VERSION_B) ? OFFSET_CP : OFFSET_C;
    case OFFSET_C:
    case OFFSET_CP:
      return OFFSET_D;
    default:
      return OFFSET_A;
  }
}

void cRDSBlockSync::Lock(int previousOffset, const sWindow& previous, int offset,
                         const sWindow& current)
{
  m_State = SYNC_LOCKED;
  m_BitCount = 0;
  m_FailRun = 0;
  m_Valid = 0;
  m_Corrected = false;
  // The block before belongs to the same group unless this one is A.
  const int index = BLOCK_OF[offset];
  uint32_t block = 0;
  eBlock state = BLOCK_REFUSED;
  Judge(previousOffset, previous, block, state);
  if (index > 0)
    Take(index - 1, block, state);
  Judge(offset, current, block, state);
  Take(index, block, state);
  if (index == 1)
    m_OffsetSel = (Info(current.bits) & VERSION_B) ? 4 : 0;
  if (index == 3)
  {
    m_BlockIndex = 0;
    m_OffsetSel = 0;
    m_Valid = 0;
  }
  else
    m_BlockIndex = index + 1;
}

void cRDSBlockSync::Take(int index, uint32_t block, eBlock state)
{
  if (state == BLOCK_REFUSED)
    return;
  m_Group[index] = Info(block);
  m_Valid |= 1u << index;
  if (state == BLOCK_CORRECTED)
    m_Corrected = true;
}

bool cRDSBlockSync::Judge(int offset, const sWindow& window, uint32_t& block, eBlock& state)
{
  block = window.bits;
  state = BLOCK_REFUSED;
  if (Syndrome(window.bits) != OFFSET_SYNDROMES[offset])
  {
    if (!Repair(offset, window, block))
      return false;
    state = BLOCK_CORRECTED;
    return true;
  }
  // A clean block in doubt (a few doubtful decisions would turn it into another valid one, or
  // the signal is weak: a block with many wrong bits checks clean about once in a thousand)
  // that lies near a word the station repeats in this place is that word with wrong bits
  // that the check missed (on a signal only a little weak already); one not in doubt is taken
  // as it came.
  const bool ambiguous = Ambiguous(window, m_Doubt >= SURE_DOUBT);
  const bool doubt = ambiguous || m_Doubt >= CLEAN_DOUBT;
  if ((ambiguous || m_Doubt >= SNAP_DOUBT) && NearRepeat(offset, window, block))
  {
    state = block != window.bits ? BLOCK_CORRECTED : BLOCK_CLEAN;
    return true;
  }
  const uint16_t info = Info(window.bits);
  if (!doubt)
  {
    Learn(offset, info);
    state = BLOCK_CLEAN;
    return true;
  }
  // Otherwise a clean block in doubt is taken only where it repeats what was sent before.
  if (offset == OFFSET_A || offset == OFFSET_CP || offset == OFFSET_B)
    Learn(offset, info);
  if (Repeats(offset, info))
    state = BLOCK_CLEAN;
  return true;
}

int cRDSBlockSync::ContentKey() const
{
  // The clock's words change from minute to minute: nothing to repeat.
  const uint16_t b = m_Group[1];
  if (!(m_Valid & 2u) || (b >> 11) == CLOCK_TYPE)
    return -1;
  return static_cast<int>(((b >> 11) << 5) | (b & 0x1F));
}

bool cRDSBlockSync::NearRepeat(int offset, const sWindow& window, uint32_t& block) const
{
  // The nearest and the next nearest of the words repeated in this place.
  float best = INFINITY, next = INFINITY;
  uint32_t nearest = 0;
  auto consider = [&](uint16_t info) {
    const uint32_t expected = Encode(info, offset);
    const float d = DistanceTo(window, expected);
    if (d < best)
    {
      next = best;
      best = d;
      nearest = expected;
    }
    else if (d < next)
      next = d;
  };
  switch (offset)
  {
    case OFFSET_A:
    case OFFSET_CP:
      if (m_PiKnown)
        consider(m_Pi);
      break;
    case OFFSET_B:
      for (unsigned int k = 0; k < m_BWordCount; ++k)
        if (m_BWordSeen[k] >= 2)
          consider(m_BWords[k]);
      break;
    default:
    {
      const int key = ContentKey();
      const int slot = offset == OFFSET_D ? 1 : 0;
      if (key >= 0 && m_ContentKnown[slot][key])
        consider(m_Content[slot][key]);
      break;
    }
  }
  if (!(best <= REPEAT_MATCH_COST) || next - best < REPEAT_MARGIN)
    return false;
  // ... and the cheapest reading of the window that is no repeated word: the window itself
  // where it checks clean, else the cheapest set of wrong decisions that clears it.
  // (A window that checks clean is judged by its own cost: the check missed its wrong bits.)
  float rival = INFINITY;
  const unsigned int r = Syndrome(window.bits) ^ OFFSET_SYNDROMES[offset];
  if (r != 0 && window.soft)
  {
    uint32_t mask = 0;
    float cheapest = 0.0f, second = 0.0f;
    SearchSoft(window, r, mask, cheapest, second);
    rival = (window.bits ^ mask) == nearest ? second : cheapest;
  }
  if (window.bits == nearest || rival - best >= RIVAL_MARGIN)
  {
    block = nearest;
    return true;
  }
  return false;
}

bool cRDSBlockSync::Repeats(int offset, uint16_t info)
{
  switch (offset)
  {
    case OFFSET_A:
    case OFFSET_CP:
      return m_PiKnown && info == m_Pi;
    case OFFSET_B:
      for (unsigned int k = 0; k < m_BWordCount; ++k)
        if (m_BWordSeen[k] >= 2 && m_BWords[k] == info)
          return true;
      return false;
    default:
    {
      const int key = ContentKey();
      return key >= 0 && Note(offset == OFFSET_D ? 1 : 0, key, info);
    }
  }
}

bool cRDSBlockSync::Repair(int offset, const sWindow& window, uint32_t& block)
{
  // Before the PI is known, a failed A or C' near the one PI received clean so far confirms it.
  if ((offset == OFFSET_A || offset == OFFSET_CP) && !m_PiKnown && m_PiClean >= 0 && window.soft)
  {
    const uint16_t pi = static_cast<uint16_t>(m_PiClean);
    if (DistanceTo(window, Encode(pi, offset)) <= REPEAT_MATCH_COST)
      Learn(offset, pi);
  }
  // A word the station has sent before in this place.
  if (NearRepeat(offset, window, block))
    return true;
  float cost = 0.0f, margin = 0.0f;
  if (!Correct(window, OFFSET_SYNDROMES[offset], block, cost, margin) || cost > NEW_WORD_COST)
    return false;
  const uint16_t info = Info(block);
  // Block A and C' carry nothing but the PI; before it is known, a correction is a reception
  // of it that a second one must confirm.
  if (offset == OFFSET_A || offset == OFFSET_CP)
  {
    if (!m_PiKnown)
      Learn(offset, info);
    return m_PiKnown && info == m_Pi;
  }
  if (offset == OFFSET_B)
  {
    // A correction to another word B keeps the traffic flag and programme type and names a
    // group type the station sends; one to a word the station repeats was not clearly the
    // nearest of them (above), so it is no better here.
    if (window.soft && Repeats(offset, info))
      return false;
    return m_TpPty >= 0 && ((info >> 5) & 0x3F) == m_TpPty && (m_Types & (1u << (info >> 11))) != 0;
  }
  // A correction to another word C or D is taken when it is cheap, or when an earlier
  // reception under the same key gave the same word (two wrong corrections seldom agree);
  // until then it waits.
  const int key = ContentKey();
  const int slot = offset == OFFSET_D ? 1 : 0;
  if (window.soft && key >= 0 && m_ContentKnown[slot][key] && m_Content[slot][key] == info)
    return false;  // the known word, not clearly the nearest reading (above)
  const bool agreed = key >= 0 && Note(slot, key, info);
  return agreed || (cost <= SURE_CORRECTION_COST && m_Doubt < SURE_DOUBT);
}

void cRDSBlockSync::Learn(int offset, uint16_t info)
{
  switch (offset)
  {
    case OFFSET_A:
    case OFFSET_CP:
      if (m_PiClean == info)
      {
        m_Pi = info;
        m_PiKnown = true;
      }
      m_PiClean = info;
      // A group held for its PI goes on once a second reception agrees with it.
      if (m_HeldValid)
      {
        m_HeldValid = false;
        if (m_PiKnown && m_Held[0] == m_Pi && m_Sink)
          m_Sink(m_SinkContext, m_Held);
      }
      break;
    case OFFSET_B:
    {
      // A word B is a repeat once it has come clean twice (a block with many wrong bits
      // checks clean now and then by chance, once in about a thousand).
      unsigned int k = 0;
      while (k < m_BWordCount && m_BWords[k] != info)
        ++k;
      if (k == m_BWordCount)
      {
        k = m_BWordNext;
        m_BWordNext = (m_BWordNext + 1) % B_WORDS;
        if (m_BWordCount < B_WORDS)
          ++m_BWordCount;
        m_BWords[k] = info;
        m_BWordSeen[k] = 1;
      }
      else if (m_BWordSeen[k] < 2)
        ++m_BWordSeen[k];
      m_TpPty = (info >> 5) & 0x3F;
      m_Types |= 1u << (info >> 11);
      break;
    }
    default:
    {
      const int key = ContentKey();
      if (key >= 0)
        Note(offset == OFFSET_D ? 1 : 0, key, info);
      break;
    }
  }
}

bool cRDSBlockSync::Note(int slot, int key, uint16_t info)
{
  if (m_ContentKnown[slot][key] && m_Content[slot][key] == info)
    return true;
  if (m_CandidateKnown[slot][key] && m_Candidate[slot][key] == info)
  {
    m_Content[slot][key] = info;
    m_ContentKnown[slot][key] = true;
    m_CandidateKnown[slot][key] = false;
    return true;
  }
  m_Candidate[slot][key] = info;
  m_CandidateKnown[slot][key] = true;
  return false;
}

void cRDSBlockSync::LockedBlock()
{
  const int index = m_BlockIndex;
  const int expected =
    index == 2 ? (m_OffsetSel ? OFFSET_CP : OFFSET_C) : (index == 3 ? OFFSET_D : index);
  const sWindow window = WindowAt(0);
  uint32_t block = 0;
  eBlock state = BLOCK_REFUSED;
  bool good = false;
  if (index == 2 && !(m_Valid & 2u) &&
      Syndrome(window.bits) == OFFSET_SYNDROMES[m_OffsetSel ? OFFSET_C : OFFSET_CP])
  {
    // Block B failed, so its version bit was not known: the other third block checks clean.
    good = true;
  }
  else
  {
    good = Judge(expected, window, block, state);
    Take(index, block, state);
  }

  if (good)
    m_FailRun = 0;
  else if (++m_FailRun >= LOSS_BLOCKS)
  {
    m_State = SYNC_SEARCHING;
    m_BlockIndex = 0;
    m_OffsetSel = 0;
    m_Valid = 0;
    m_Corrected = false;
    return;
  }

  switch (index)
  {
    case 1:
      // Version B groups (B0 = 1) carry offset C' in their third block.
      if (m_Valid & 2u)
        m_OffsetSel = (m_Group[1] & VERSION_B) ? 4 : 0;
      m_BlockIndex = 2;
      break;
    case 3:
      // A group held for its PI does not wait beyond the next one.
      if (m_HeldValid && ++m_HeldAge > 1)
        m_HeldValid = false;
      if (m_Valid == 0xFu)
      {
        m_HeldAge = 0;
        Deliver();
      }
      m_Valid = 0;
      m_Corrected = false;
      m_BlockIndex = 0;
      m_OffsetSel = 0;
      break;
    default:
      m_BlockIndex = index + 1;
      break;
  }
}

void cRDSBlockSync::Deliver()
{
  // A group with the station's PI goes on at once; one with a PI not yet confirmed (the first
  // group, or another station's) waits for the next block A or C' to confirm it.
  if (m_PiKnown && m_Group[0] == m_Pi)
  {
    if (m_Sink)
      m_Sink(m_SinkContext, m_Group);
    return;
  }
  std::copy(m_Group, m_Group + 4, m_Held);
  m_HeldValid = true;
}
