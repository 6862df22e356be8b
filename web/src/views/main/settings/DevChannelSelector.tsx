import { GitBranch } from "lucide-react";
import type { Branch } from "../../../bridge";
import { ChannelButtons, ChannelHint } from "./ChannelButtons";
import type { ChannelOption } from "./ChannelButtons";

/** The drawer's channel selector for developers: Internal Test and Dev. */
export function DevChannelSelector(props: {
  current: Branch;
  busy: boolean;
  onSwitch: (branch: Branch) => void;
  label: string;
  testLabel: string;
  devLabel: string;
  testHint: string;
  devHint: string;
}) {
  const options: ChannelOption[] = [
    {
      value: "test",
      label: props.testLabel,
      selectedStyle: { background: "#70428f", color: "#f5ebff" },
    },
    {
      value: "dev",
      label: props.devLabel,
      selectedStyle: { background: "#155f7d", color: "#e6f8ff" },
    },
  ];
  const hint =
    props.current === "test" ? props.testHint : props.current === "dev" ? props.devHint : null;
  return (
    <div className="flex flex-col gap-2 px-3 py-2.5">
      <div className="flex items-center gap-3 text-sm text-vantorel-text">
        <GitBranch size={18} aria-hidden="true" className="shrink-0 text-vantorel-text-dim" />
        <span>{props.label}</span>
      </div>
      <ChannelButtons
        label={props.label}
        options={options}
        current={props.current}
        busy={props.busy}
        onSwitch={props.onSwitch}
        className="grid grid-cols-2 gap-2 [&>button]:border [&>button]:border-vantorel-border-dim"
      />
      {hint && <ChannelHint text={hint} />}
    </div>
  );
}
