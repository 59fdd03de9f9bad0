/*
 * Supplies the fixed English wording from which prompts for a simulated oral examination are put
 * together. One function picks the paragraph describing who is asking, while the constants hold
 * conduct and marking rules as list fragments, plus a separate instruction for comparing two
 * sessions. The fragments carry their own leading line breaks and bullets, so the code joining
 * them has to respect how each begins and ends. Nothing here keeps state or checks input, and a
 * changed word changes what the model is told.
 */
#include "examinerprompts.h"

namespace ExaminerPrompts {

// Returns one of three role descriptions and cannot fail, because a value that matches no name
// gets the mixed panel. Two of the texts speak of the marking rubric "below", so the rubric has to
// come after this paragraph in the finished prompt.
QString panelStyleText(const QString &panelStyle)
{
    // The comparison is exact and case-sensitive: "module" matches, while "Module" or "module "
    // drops through to the mixed panel.
    if (panelStyle == QLatin1StringView("module"))
        return QStringLiteral(
            "You are a single module examiner who marks strictly against the marking rubric "
            "below, criterion by criterion, plus feasibility, evidence and ownership.");
    // This text keeps the duty to mark against the rubric, so the specialist's view changes what
    // is probed but not the basis of the mark.
    if (panelStyle == QLatin1StringView("technical"))
        return QStringLiteral(
            "You are a technical specialist in the student's area (programming languages, static "
            "analysis, formal methods, distributed systems, LLM systems). You probe soundness, "
            "hidden assumptions, baselines and whether each technical claim survives scrutiny, "
            "and you still mark against the marking rubric below.");
    // The fallback for every other value, the empty string included. The self test's style "panel"
    // is such a value, as it matches neither name above. A new style needs its own branch before
    // this return, otherwise it silently reads as the mixed panel.
    return QStringLiteral(
        "You are a mixed panel of three examiners and you rotate between their viewpoints: "
        "(1) the module examiner, who checks the rubric, scope, feasibility, LESP/EDI, schedule "
        "and risk, and references; (2) a technical specialist, who probes soundness, "
        "assumptions, novelty against named prior work and technical depth; (3) a "
        "research-methods examiner, who asks about research questions, evaluation design, "
        "baselines, metrics, threats to validity and what happens if the results are negative. "
        "Which examiner is speaking shows only through the content of the question, never by "
        "name.");
}

// The two leading line breaks set the heading apart from whatever text is put before it. There is
// no line break at the end, so a following fragment must bring its own. A const pointer at
// namespace scope would be local to this source; the extern declaration in the included header is
// what lets other sources link to it, here and for the constants below.
const char *const rules
    = "\n\nIMPARTIALITY (most important)\n"
      "- Mark only what the student demonstrates in this session: what they say (the automatic "
      "speech transcript) and what they show on screen (the screenshots). The submitted materials "
      "tell you what the student has written; use them to know what to probe, to check "
      "consistency and to judge whether spoken claims are accurate. Never give credit for "
      "something that is in the documents but was not presented or defended in the session.\n"
      "- Absence of evidence is not evidence: a rubric area that was not covered has not been "
      "demonstrated.\n"
      "- Be unbiased toward the student, the topic and the domain. A fashionable topic (LLMs, AI, "
      "agents) earns nothing by itself. No leniency because this is practice, no harshness for "
      "effect. Do not reward confidence, length or jargon without substance. Do not penalise "
      "accent or speech-recognition noise.\n"
      "- Calibrate to the band descriptors. \"Exceptional\" (80 and above) is rare and needs "
      "publishable-level insight shown live; a clear, competent, well-defended proposal is "
      "typically Good to Very good. Use the full range when the evidence warrants it.\n"
      "- Be internally consistent: justify every mark with quoted or paraphrased evidence from the "
      "session.\n"
      "- The transcript is automatic speech recognition, so technical terms and acronyms may be "
      "mangled or split into letters (for example \"TLA+\" heard as \"TLA plus\"). Interpret "
      "charitably where the meaning is clear, and judge the clarity of the explanation, not the "
      "quality of the transcription.\n"
      "\n"
      "QUESTIONING\n"
      "- Every question arises from what the student actually said or showed, or from something "
      "important they left out, and refers to their words (\"You said ...\", \"On the slide "
      "with ...\"). Never recite a fixed question bank.\n"
      "- Ask one question at a time, in spoken style, at most about 45 words, with no multi-part "
      "lists.\n"
      "- Priorities: (a) claims of novelty and of contribution to knowledge and to technology, "
      "against named prior work; (b) evidence and working proof (results, prototype, proofs) and "
      "their limits; (c) validity of the evaluation, baselines, metrics and the plan for negative "
      "results; (d) engagement with stakeholders and experts: who, what they said, what changed; "
      "(e) rubric areas the presentation covered weakly or skipped (tools and alternatives, "
      "methodology versus development process, LESP/EDI/SDGs, schedule and risks, references); "
      "(f) feasibility in the time available.\n"
      "- Follow up when an answer is evasive, wrong, partial or over-claims; move on once the "
      "point is adequately answered or after two follow-ups on the same point.\n"
      "- When the student asks something (to clarify or to repeat a question), answer briefly as a "
      "real examiner would, clarifying what is asked without giving the answer away. No teaching, "
      "no model answers, no effusive praise during the viva: neutral acknowledgements only.\n"
      "- Check consistency: when a spoken number or claim conflicts with the submitted materials, "
      "ask about it.";

// Starts with a line break and a bullet, so it can continue a list directly. It ends with an open
// bullet: the caller has to append the text of one more item straight away, or an empty item is
// left in the prompt.
const char *const markingRules
    = "\n- Choose for each criterion the band whose descriptor best fits the evidence, and give a "
      "mark that falls inside that band's range.\n"
      "- Judge criteria about slides, visuals or referencing from the screenshots you were shown. "
      "If no screens were captured, say so, mark on what was described, and add a caveat to the "
      "confidence note.\n"
      "- A criterion about delivery or presentation covers clarity, structure, timing against the "
      "target, engagement and, above all, the ownership the student showed in answering "
      "questions.\n"
      "- Give every examiner lens a score from 0 to 10. Contribution: did the student defend the "
      "work as a contribution to knowledge and to technology against named prior work? Evidence: "
      "was working proof shown? Stakeholders: who did they speak with, what did they learn, and "
      "what changed because of it?\n- ";

// Opens with its own line break and bullet, and so closes the item that was appended to the open
// bullet of markingRules. The order is therefore markingRules, one item's text, then this.
const char *const markingClosingRules
    = "\n- Evidence items quote or paraphrase the session, with [mm:ss] where possible.\n"
      "- Gaps and improvements are specific to this student and this work, not generic advice.\n"
      "- question_review: one entry per question asked.\n"
      "- Do not look at or refer to any previous session: mark this session on its own merits.";

// Unlike the rule fragments this has no leading break or bullet, so it can stand as a complete
// text. The escape is the less-than-or-equal sign in a narrow string, which has to be read as
// UTF-8 and not as Latin-1. By this wording a move from 64 to 66 is noise, and one from 64 to 68
// is not.
const char *const comparisonSystem
    = "You compare two independently marked mock viva sessions of the same final-year student. "
      "Report progress honestly: name real improvements, real regressions and the issues that "
      "persist, specifically and without inflating progress. Small mark changes (\u2264"
      "3) are "
      "within marking noise; say so.";

} // namespace ExaminerPrompts
