import { memo, useMemo, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { classNames } from "../../shell/format";
import { openLink } from "../links";
import { DiagramBlock } from "./DiagramBlock";

const CLAUDE_WEB = /^https:\/\/claude\.ai(\/|$)/;

interface Props {
  children: string;
  className?: string;
  onClaudeLink?: (url: string) => void;
}

const REMARK = [remarkGfm];
const REHYPE: NonNullable<Parameters<typeof ReactMarkdown>[0]["rehypePlugins"]> = [
  [rehypeHighlight, { detect: false, plainText: ["mermaid"] }],
];

/**
 * Markdown with GitHub extensions; raw HTML is shown as text, never run.
 * Parsing and highlighting are the dear part of a conversation's rendering, so
 * the view redraws only when its text or link handler changes.
 */
export const MarkdownView = memo(function MarkdownView({ children, className, onClaudeLink }: Props) {
  const components = useMemo(() => markdownComponents(onClaudeLink), [onClaudeLink]);
  return (
    <div className={classNames("korvane-md", className)}>
      <ReactMarkdown remarkPlugins={REMARK} rehypePlugins={REHYPE} components={components}>
        {children}
      </ReactMarkdown>
    </div>
  );
});

function markdownComponents(onClaudeLink: Props["onClaudeLink"]): Components {
  return {
    a({ href, children: text }) {
      const url = href ?? "";
      const web = /^https?:\/\//i.test(url);
      return (
        <>
          <a
            href={web ? url : undefined}
            onClick={(e) => {
              e.preventDefault();
              if (web) openLink(url);
            }}
          >
            {text}
          </a>
          {CLAUDE_WEB.test(url) && (
            <button
              type="button"
              className="ml-1 rounded border border-line px-1 text-[11px] text-ink-2"
              onClick={() => (onClaudeLink ? onClaudeLink(url) : openLink(url))}
            >
              Open in Korvane
            </button>
          )}
        </>
      );
    },
    code({ className: cls, children: code }): ReactNode {
      if (/\blanguage-mermaid\b/.test(cls ?? "")) return <DiagramBlock code={String(code ?? "")} />;
      return <code className={cls}>{code}</code>;
    },
  };
}
