SELECT event, trigger_time, referential_action FROM SYS.SYSTRIGGER;
