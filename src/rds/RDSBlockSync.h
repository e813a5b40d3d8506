#pragma once
// RDS block synchroniser: data bits with the confidence of their decisions in, checked groups
// out. It finds the 26-bit blocks, corrects them where their doubtful decisions explain a
// failed check, and hands on a group only when its four blocks came in order at the block
// position held and every correction agrees with what the station repeats.
//
// Acquisition. Every window of 26 bits is checked against the five offset words. A lock is
// taken where two consecutive blocks, 26 bits apart, carry offset words in sequence (A, B,
// C or C' as B's version bit says, D, A): both checking clean, or one clean and the other put
// right by a soft correction. Chance alone gives a clean window once in about 200 bits and a
// pair in sequence about once in 200 000 bits (about three minutes of noise).
//
// Flywheel. Once locked, a block that fails its check does not drop the lock: the position is
// kept until LOSS_BLOCKS blocks in a row have failed (at a signal that carries RDS at the
// position held, that many failures in a row do not happen by chance down to a block error
// rate of about one half), or at once when a pair in sequence checks clean at another bit
// position while the held one has failed its latest block (the bit clock slipped).
//
// Guard against wrong groups: what the station repeats. The synchroniser keeps the station's
// PI (known once two blocks A or C' agree; a group whose PI is not the known one, as the very
// first group, waits for the next block A or C' to confirm it, and is dropped if that does not
// come within the next group), the
// words B it has sent clean twice, the traffic flag, programme type and group types of its
// clean blocks B, and, for every group type and address (B's low five bits; not the clock,
// which changes every minute), the words C and D it has sent there. The rules:
//   - a failed block that lies within REPEAT_MATCH_COST of a word repeated in its place, with
//     every other repeated word and every other reading at least REPEAT_MARGIN further, is
//     that word (the cost of a set of decisions is the sum of their confidences);
//   - block A and C' carry nothing but the PI: a correction to anything else is refused;
//   - a corrected B must keep the traffic flag and programme type and name a group type the
//     station sends;
//   - a corrected C or D with a word not known there is taken when a second reception gives
//     the same word (two wrong corrections seldom agree), or at once where the correction is
//     cheaper than SURE_CORRECTION_COST on a strong signal (see the doubt below);
//   - a soft correction at all: the cheapest set of wrong decisions costs at most
//     MAX_CORRECTION_COST (NEW_WORD_COST), no other set comes within CORRECTION_MARGIN, and
//     the block's decisions are not weak as a whole (MIN_BLOCK_CONFIDENCE);
//   - a block that checks clean is also judged: where it lies within REPEAT_MATCH_COST of a
//     repeated word (every other one REPEAT_MARGIN further) it is that word; where a set of
//     its decisions costing at most
//     AMBIGUOUS_COST would turn it into another valid block, or where the signal is weak
//     (the doubt below is CLEAN_DOUBT or more: a block with many wrong bits checks clean
//     about once in a thousand), it is taken only where it repeats what was sent before;
//   - every block's offset word is the one the position expects, so a correction that would
//     turn a block into another one's fails the check.
// The doubt: the mean number of decisions per block less sure than DOUBTFUL times the block's
// mean confidence, over about DOUBT_GAIN⁻¹ blocks. On a clean signal every block checks clean
// and none is in doubt: the groups are handed on as they came.

#include <cstdint>

class cRDSBlockSync
{
public:
  static constexpr int SYNC_SEARCHING = 0;
  static constexpr int SYNC_LOCKED = 2;

  // Blocks in a row that fail at the held position before the lock goes.
  static constexpr int LOSS_BLOCKS = 16;
  // A soft correction inverts a set of bit decisions whose confidences sum to at most
  // MAX_CORRECTION_COST, and every other set that would also clear the syndrome costs at least
  // CORRECTION_MARGIN more; otherwise the block counts as failed. (Chosen by measurement: more
  // lenient figures pass on wrong groups.)
  static constexpr float MAX_CORRECTION_COST = 0.8f;
  static constexpr float CORRECTION_MARGIN = 0.5f;
  // ... and the block's decisions are on average at least this sure (against the running mean).
  static constexpr float MIN_BLOCK_CONFIDENCE = 0.6f;
  // Largest cost of the wrong decisions that turn a failed block into a word the station has
  // sent before in its place (the PI in A and C', a word B, a word C or D under the same group
  // type and address).
  static constexpr float REPEAT_MATCH_COST = 1.6f;
  // ... where every other repeated word, and the cheapest reading that is none of them, cost
  // at least this much more.
  static constexpr float REPEAT_MARGIN = 1.0f;
  static constexpr float RIVAL_MARGIN = 0.0f;
  // A clean block that a set of up to AMBIGUOUS_DECISIONS decisions this cheap would turn
  // into another is in doubt.
  static constexpr float AMBIGUOUS_COST = 1.0f;
  static constexpr unsigned int AMBIGUOUS_DECISIONS = 3;
  // ... and on a signal whose blocks hold SURE_DOUBT doubtful decisions or more, where more
  // wrong decisions come together.
  static constexpr float AMBIGUOUS_COST_WEAK = 1.5f;
  static constexpr unsigned int AMBIGUOUS_DECISIONS_WEAK = 5;
  // Largest cost of a correction to a word not sent before.
  static constexpr float NEW_WORD_COST = 0.8f;
  // A correction this cheap is taken at its first reception.
  static constexpr float SURE_CORRECTION_COST = 0.3f;
  // ... where the blocks hold fewer than SURE_DOUBT decisions less sure than DOUBTFUL on
  // average (a strong signal, where a cheap set of wrong decisions is the true one).
  static constexpr float DOUBTFUL = 0.1f;
  static constexpr float SURE_DOUBT = 0.45f;
  // A clean block is in doubt where the blocks hold CLEAN_DOUBT doubtful decisions or more
  // (a weak signal, where a block with many wrong bits checks clean about once in a thousand).
  static constexpr float CLEAN_DOUBT = 1.0f;
  // ... and put right to a repeated word near it from SNAP_DOUBT on.
  static constexpr float SNAP_DOUBT = 0.7f;
  static constexpr float DOUBT_GAIN = 1.0f / 8.0f;
  // Called with the four information words of every group handed on.
  typedef void (*GroupSink)(void* context, const unsigned short* group);

  cRDSBlockSync() { Reset(); }

  void SetGroupSink(GroupSink sink, void* context)
  {
    m_Sink = sink;
    m_SinkContext = context;
  }

  // Forgets the lock, the bits and what the station repeats (a new station).
  void Reset();
  // One data bit (0 or 1) with the confidence of the bit decision that ended it (a data bit is
  // the change between two decisions): that decision's magnitude against the mean magnitude,
  // about 1 for a clean decision and near 0 for a doubtful one; negative for a hard decision.
  void ProcessBit(int bit, float confidence);
  void ProcessBit(int bit) { ProcessBit(bit, -1.0f); }

  // Checks the current 26-bit window against an offset word's syndrome, correcting it when
  // correct is nonzero (soft where every decision of the window and the one before it came
  // with a confidence, else a burst of up to five information bits). Returns 0 for a valid (or
  // corrected) block, otherwise the residual syndrome.
  unsigned int CheckBlock(unsigned int syndrome, int correct);

  int GetSyncState() const { return m_State; }
  // The block expected next at the held position (0 = A .. 3 = D), and 4 while a version B
  // group's C' is expected.
  int GetBlockIndex() const { return m_BlockIndex; }
  int GetOffsetSel() const { return m_OffsetSel; }
  // The latest 32 bits, newest in bit 0.
  uint32_t GetShiftReg() const { return m_ShiftReg; }
  const unsigned short* GetGroup() const { return m_Group; }
  // Bits taken, and windows among them that checked clean against some offset word, since the
  // reset: about one window in 26 bits while a station's blocks come through, one in 200 on
  // noise (the carrier's choice reads them).
  uint32_t GetBitCount() const { return m_BitTotal; }
  uint32_t GetCleanWindows() const { return m_CleanWindows; }
  // The station's PI once known (two receptions agree), else -1.
  int GetPi() const { return m_PiKnown ? m_Pi : -1; }

  // A 26-bit window (bit 25 sent first) and the confidences of its 27 decisions: j = 0 ends
  // the newest bit, 26 is the one before the oldest; negative ones mark hard decisions.
  struct sWindow
  {
    uint32_t bits;
    float confidence[27];
    bool soft;
  };
  // The cheapest set of wrong decisions that turns the window's syndrome into target, when it
  // is cheap and no other comes close (soft), or the burst that error trapping finds (hard).
  // Sets the corrected window, the cost and how much more the next cheapest set costs (0 for
  // a hard window); false when the block stays failed.
  static bool Correct(const sWindow& window, unsigned int target, uint32_t& corrected, float& cost,
                      float& margin);
  // The cost of the wrong decisions that turn the window into the block expected (a hard
  // window counts one per wrong decision).
  // Whether a window that checks clean could as well be another block: a cheap set of its
  // decisions, if wrong, would turn it into another valid block (weak: the wider search).
  static bool Ambiguous(const sWindow& window, bool weak = false);
  static float DistanceTo(const sWindow& window, uint32_t expected);
  static unsigned int Syndrome(uint32_t window);
  // The 26-bit block of an information word with an offset word (0 A, 1 B, 2 C, 3 C', 4 D).
  static uint32_t Encode(uint16_t info, int offset);

private:
  static constexpr unsigned int HISTORY = 128;

  // The window ending lag bits before the newest.
  sWindow WindowAt(unsigned int lag) const;
  enum eBlock
  {
    BLOCK_REFUSED,
    BLOCK_CORRECTED,
    BLOCK_CLEAN
  };
  // The offset word that follows offset in a group (info: that block's information word,
  // whose version bit tells C from C' after B).
  static int Next(int offset, uint16_t info);
  // Acquisition on the window just completed (and the one before it).
  void Acquire();
  // Takes the lock with the window just completed as the block at offset and the one 26 bits
  // before it as the block at previousOffset.
  void Lock(int previousOffset, const sWindow& previous, int offset, const sWindow& current);
  // Puts a block into the group being collected (a refused one leaves its place empty).
  void Take(int index, uint32_t block, eBlock state);
  // Judges a window as the block at offset: sets the block (put right where needed) and
  // whether it is taken; returns whether it checked or was put right (the position holds).
  bool Judge(int offset, const sWindow& window, uint32_t& block, eBlock& state);
  // A block that failed its check: true where the guard above takes it, with the block put
  // right in block.
  bool Repair(int offset, const sWindow& window, uint32_t& block);
  // The word the station repeats in this place (PI, a word B, the word C or D under the
  // current key) that the window lies within REPEAT_MATCH_COST of, clearly nearer than any
  // other reading (REPEAT_MARGIN), into block.
  bool NearRepeat(int offset, const sWindow& window, uint32_t& block) const;
  // Whether info is what the station sends in this place (for C and D: the word known, or the
  // one reception before; the reception is noted).
  bool Repeats(int offset, uint16_t info);
  // The key of the current group's words C and D among those sent before (group type and
  // version, B's low five bits), or -1 (no block B, or the clock).
  int ContentKey() const;
  // Notes a reception of word C or D under a key: true where it is the word known for the
  // key or agrees with the one reception before that differed.
  bool Note(int slot, int key, uint16_t info);
  // Notes what a clean block tells of the station.
  void Learn(int offset, uint16_t info);
  // The block completed at the held position.
  void LockedBlock();
  void Deliver();

  GroupSink m_Sink = nullptr;
  void* m_SinkContext = nullptr;

  uint32_t m_ShiftReg = 0;
  uint8_t m_Bits[HISTORY] = {};
  float m_Confidence[HISTORY] = {};
  // Which offset word the window ending at each position checked clean against, plus one
  // (0: none).
  uint8_t m_CleanOffset[HISTORY] = {};
  unsigned int m_Pos = 0;
  unsigned int m_BitsSeen = 0;
  uint32_t m_BitTotal = 0;
  uint32_t m_CleanWindows = 0;

  int m_State = SYNC_SEARCHING;
  int m_BitCount = 0;
  int m_BlockIndex = 0;
  int m_OffsetSel = 0;
  int m_FailRun = 0;
  unsigned short m_Group[4] = {};
  unsigned int m_Valid = 0;
  bool m_Corrected = false;

  // What the station repeats.
  uint16_t m_Pi = 0;
  bool m_PiKnown = false;
  int m_PiClean = -1;    // PI of the last A or C' that checked clean
  int m_TpPty = -1;      // traffic flag and programme type of the last clean B
  uint32_t m_Types = 0;  // group types (type and version) received clean
  float m_Doubt = 0.0f;  // running mean of the doubtful decisions of a block
  // A whole group waiting for a second reception of its PI, and the groups since.
  unsigned short m_Held[4] = {};
  bool m_HeldValid = false;
  unsigned int m_HeldAge = 0;
  unsigned int m_DoubtCount = 0;
  static constexpr unsigned int B_WORDS = 32;
  static constexpr int CLOCK_TYPE = 8;  // 4A
  uint16_t m_BWords[B_WORDS] = {};      // distinct words B received clean, the latest
  uint8_t m_BWordSeen[B_WORDS] = {};    // ... and how often (up to 2)
  unsigned int m_BWordCount = 0;
  unsigned int m_BWordNext = 0;
  // Words C and D received clean (or by two corrections that agree), by ContentKey, and the
  // latest correction to a word not known yet.
  static constexpr int CONTENT_KEYS = 1024;
  uint16_t m_Content[2][CONTENT_KEYS] = {};
  bool m_ContentKnown[2][CONTENT_KEYS] = {};
  uint16_t m_Candidate[2][CONTENT_KEYS] = {};
  bool m_CandidateKnown[2][CONTENT_KEYS] = {};
};
